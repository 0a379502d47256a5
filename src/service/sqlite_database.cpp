/*
 * Wraps one SQLCipher connection and its statements. sqlite_operator owns the handle. Its Prepare
 * resets the error and change figures, prepares the SQL and binds the parameters. Execute steps a
 * prepared statement once and finalises it, while Query passes the statement, not yet stepped, to
 * a sqlite_recordset that owns and finalises it. sqlite_database opens through OpenKeyedDatabase,
 * converts and retries a file rejected as SQLITE_NOTADB, and narrows wide statements before
 * passing them on. sqlite_transaction issues BEGIN, COMMIT and ROLLBACK through
 * sqlite_database::Execute.
 */
#include "sqlite_database.h"

#include <sqlcipher/sqlite3.h>
#include <windows.h>


#include "sqlcipher_file_format.h"
#include "win32/standin.h"

namespace {

// Another thread holding the file (another connection) is waited for this
// long before a statement gives up.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// sqlite_recordset

sqlite_recordset::sqlite_recordset(sqlite3_stmt* statement) : m_statement(statement) {}

// The recordset owns its statement. The connection is closed with sqlite3_close_v2, so a live
// recordset keeps the handle alive until this finalise.
sqlite_recordset::~sqlite_recordset() { sqlite3_finalize(m_statement); }

int sqlite_recordset::ColumnCount() const { return sqlite3_column_count(m_statement); }

// Linear scan with _stricmp; when two result columns share a name, the first one wins. A null name
// gives -1.
int sqlite_recordset::ColumnIndex(const char* name) const {
    if (!name) return -1;
    const int count = ColumnCount();
    for (int column = 0; column < count; ++column) {
        const char* columnName = sqlite3_column_name(m_statement, column);
        if (columnName && _stricmp(columnName, name) == 0) return column;
    }
    return -1;
}

// An error is sticky: once a step fails, later calls return false without stepping again. Plain
// SQLITE_DONE leaves Failed() false, which separates the end of the rows from an error.
bool sqlite_recordset::Next() {
    if (m_failed) return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) m_failed = true;
    return false;
}

bool sqlite_recordset::InRange(int column) const { return column >= 0 && column < ColumnCount(); }

// Counts bytes, so an empty string or blob also reads as null. An integer 0 converts to the
// one-byte text "0" and does not.
bool sqlite_recordset::IsNull(int column) const {
    if (!InRange(column)) return true;
    return sqlite3_column_bytes(m_statement, column) == 0;
}

// An out-of-range column and a stored -1 give the same result; check the column with ColumnIndex
// first.
int sqlite_recordset::GetInt(int column) const {
    return InRange(column) ? sqlite3_column_int(m_statement, column) : -1;
}

int64_t sqlite_recordset::GetInt64(int column) const {
    return InRange(column) ? sqlite3_column_int64(m_statement, column) : -1;
}

int sqlite_recordset::GetBytes(int column) const {
    return InRange(column) ? sqlite3_column_bytes(m_statement, column) : -1;
}

std::string sqlite_recordset::GetText(int column) const {
    if (!InRange(column)) return std::string();
    // The pointer first, then the size, as SQLite asks.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    // SQL NULL yields a null pointer, and an empty value yields zero bytes; both give an empty
    // string.
    if (!text || bytes <= 0) return std::string();
    return std::string(text, size_t(bytes));
}

// sqlite_operator

sqlite_operator::~sqlite_operator() { Close(); }

// When the connection is already open, the call returns -1 without touching the error fields. On
// failure SQLite may still hand back a handle, so the message is read from it before it is closed.
int sqlite_operator::Open(const std::string& posixPath) {
    if (m_db) return -1;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        posixPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        m_errorCode = rc;
        m_errorMessage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return -1;
    }
    // Without a busy timeout, a statement that meets a lock held by another connection would fail
    // at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    return 1;
}

int sqlite_operator::Close() {
    if (m_db) {
        // Statements still alive keep the connection until they finish.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    return 0;
}

void sqlite_operator::RememberError(int code) {
    m_errorCode = code;
    m_errorMessage = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
}

// Resets the error and change figures first, so after any call they describe that call alone.
// Parameter i is bound to slot i + 1, so params[0] fills the first "?". SQLITE_TRANSIENT makes
// SQLite copy the bytes, so the vector need not outlive the statement.
sqlite3_stmt* sqlite_operator::Prepare(const char* sql, int length,
                                       const std::vector<sqlite_param>& params) {
    m_errorCode = 0;
    m_errorMessage.clear();
    m_affectedRows = 0;
    m_lastInsertId = 0;
    if (!m_db || !sql) return nullptr;
    if (length < 1) length = -1;

    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, length, &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        // SQLite reports OK with a null statement for text that holds no statement, such as blanks
        // or a comment alone. That case is recorded as SQLITE_MISUSE.
        RememberError(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const int slot = int(i) + 1;
        if (const auto* text = std::get_if<std::string>(&params[i])) {
            rc = sqlite3_bind_text(statement, slot, text->data(), int(text->size()),
                                   SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(statement, slot, std::get<int64_t>(params[i]));
        }
        if (rc != SQLITE_OK) {
            RememberError(rc);
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    return statement;
}

int sqlite_operator::Execute(const char* sql, int length, const std::vector<sqlite_param>& params) {
    sqlite3_stmt* statement = Prepare(sql, length, params);
    if (!statement) return -1;
    const int rc = sqlite3_step(statement);
    // A statement that yields a row is stepped only once and returns -1, but leaves no error code.
    // Only real step errors are recorded.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) RememberError(rc);
    m_affectedRows = sqlite3_changes(m_db);
    m_lastInsertId = sqlite3_last_insert_rowid(m_db);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? 0 : -1;
}

int sqlite_operator::Query(const char* sql, int length, const std::vector<sqlite_param>& params,
                           std::unique_ptr<sqlite_recordset>& out) {
    out.reset();
    sqlite3_stmt* statement = Prepare(sql, length, params);
    if (!statement) return -1;
    // These figures are read before any step, so they come from the last statement this connection
    // completed.
    m_affectedRows = sqlite3_changes(m_db);
    m_lastInsertId = sqlite3_last_insert_rowid(m_db);
    out = std::make_unique<sqlite_recordset>(statement);
    return 0;
}

// sqlite_database

bool sqlite_database::Open(const std::wstring& path, const std::string& key) {
    // Closing first means a failed Open leaves the object closed, not holding the previous file.
    Close();
    const std::string posixPath = win32::ToPosixPath(path);
    int error = SQLITE_OK;
    auto connection = OpenKeyedDatabase(posixPath, key, CipherSettings::kFileFormat, &error);
    // Not readable in the program's format with this key: a file of an
    // earlier build is converted; any other file stays as it is.
    if (!connection && error == SQLITE_NOTADB && ConvertToFileFormat(path, key)) {
        // This runs only after SQLITE_NOTADB and a successful conversion. If the retry fails too,
        // Open returns false and no error code is kept.
        connection = OpenKeyedDatabase(posixPath, key, CipherSettings::kFileFormat, nullptr);
    }
    if (!connection) return false;
    m_operator = std::move(connection);
    return true;
}

void sqlite_database::Close() { m_operator.reset(); }

bool sqlite_database::Execute(const std::wstring& sql, const std::vector<sqlite_param>& params) {
    if (!IsOpen()) return false;
    // The statement text goes through the system ANSI code page; values travel separately as bound
    // parameters, as their bytes.
    const std::string narrow = win32::Narrow(sql, CP_ACP);
    return m_operator->Execute(narrow.c_str(), int(narrow.size()), params) == 0;
}

bool sqlite_database::Query(const std::wstring& sql, const std::vector<sqlite_param>& params,
                            std::unique_ptr<sqlite_recordset>& out) {
    out.reset();
    if (!IsOpen()) return false;
    const std::string narrow = win32::Narrow(sql, CP_ACP);
    return m_operator->Query(narrow.c_str(), int(narrow.size()), params, out) == 0;
}

// sqlite_transaction

sqlite_transaction::sqlite_transaction(sqlite_database& database) : m_database(database) {
    // On a closed database Execute returns false, so m_begun stays false and both Commit and the
    // destructor do nothing.
    m_begun = m_database.Execute(L"BEGIN TRANSACTION;");
}

sqlite_transaction::~sqlite_transaction() {
    // The rollback's own result is not checked, since a destructor has no way to report it.
    if (m_begun && !m_done) m_database.Execute(L"ROLLBACK TRANSACTION;");
}

bool sqlite_transaction::Commit() {
    if (!m_begun || m_done) return false;
    // A failed commit leaves m_done false, so the destructor still rolls back.
    if (!m_database.Execute(L"COMMIT TRANSACTION;")) return false;
    m_done = true;
    return true;
}
