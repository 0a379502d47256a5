// Thin classes over one SQLCipher connection: the connection itself
// (sqlite_operator), one prepared statement and its rows (sqlite_recordset),
// the keyed database that takes wide statements (sqlite_database) and a
// transaction guard (sqlite_transaction).
//
// Values always reach SQLite as bound parameters; statements never carry
// them as text. The connection is opened in SQLite's serialized mode, so a
// statement may be used on any thread; callers that run several statements
// as one operation serialise them themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One parameter of a statement: a text (its bytes as given) or an integer.
using sqlite_param = std::variant<std::string, int64_t>;

// One prepared statement, stepped row by row. Column numbers start at 0; an
// accessor given a column number out of range returns -1 (empty text).
// Destroying the recordset finalises the statement.
class sqlite_recordset {
public:
    explicit sqlite_recordset(sqlite3_stmt* statement);
    ~sqlite_recordset();

    sqlite_recordset(const sqlite_recordset&) = delete;
    sqlite_recordset& operator=(const sqlite_recordset&) = delete;

    int ColumnCount() const;
    // Column number of a result column by name (case-insensitive), -1 when
    // there is none.
    int ColumnIndex(const char* name) const;
    // Steps to the next row: true while a row is available. A step that
    // fails also ends the rows; Failed() then tells.
    bool Next();
    bool Failed() const { return m_failed; }
    // True when the value has no bytes (NULL or empty).
    bool IsNull(int column) const;
    int GetInt(int column) const;
    int64_t GetInt64(int column) const;
    int GetBytes(int column) const;
    // The value's bytes as text; empty for no value.
    std::string GetText(int column) const;

private:
    bool InRange(int column) const;

    sqlite3_stmt* m_statement;
    bool m_failed = false;
};

// One SQLite connection, opened in serialized mode.
class sqlite_operator {
public:
    sqlite_operator() = default;
    ~sqlite_operator();  // closes the connection if open

    sqlite_operator(const sqlite_operator&) = delete;
    sqlite_operator& operator=(const sqlite_operator&) = delete;

    // Opens (creating when missing) the file at a POSIX path. -1 when already
    // open or when SQLite cannot open it; 1 on success.
    int Open(const std::string& posixPath);
    int Close();  // 0
    bool IsOpen() const { return m_db != nullptr; }

    // Runs one statement to completion with its parameters: 0 when it
    // completed, -1 otherwise (not open, cannot be prepared, a bind or the
    // step failed, or it returned a row). A length below 1 means the whole
    // zero-terminated text.
    int Execute(const char* sql, int length, const std::vector<sqlite_param>& params = {});
    // Prepares one statement with its parameters and hands out its
    // recordset, not yet stepped: 0, or -1 as above (`out` is then empty).
    int Query(const char* sql, int length, const std::vector<sqlite_param>& params,
              std::unique_ptr<sqlite_recordset>& out);

    std::string ErrorMessage() const { return m_errorMessage; }
    int ErrorCode() const { return m_errorCode; }
    int AffectedRows() const { return m_affectedRows; }
    int64_t LastInsertId() const { return m_lastInsertId; }

private:
    sqlite3_stmt* Prepare(const char* sql, int length, const std::vector<sqlite_param>& params);
    void RememberError(int code);

    sqlite3* m_db = nullptr;
    std::string m_errorMessage;
    int m_errorCode = 0;
    int m_affectedRows = 0;
    int64_t m_lastInsertId = 0;
};

// A keyed database: the connection plus the conversions of the program's
// wide text. Statements are converted to the system code page.
class sqlite_database {
public:
    sqlite_database() = default;

    // Opens the file at a Windows path with the key in the program's cipher
    // format (sqlcipher_file_format.h), converting a file that an earlier
    // build wrote with the library's defaults. The key is checked by reading
    // the schema, so a wrong key or a file that is not a database of this key
    // fails here. An empty key is refused (nothing is opened unkeyed). False
    // (and closed) on failure.
    bool Open(const std::wstring& path, const std::string& key);
    bool IsOpen() const { return m_operator && m_operator->IsOpen(); }
    void Close();

    bool Execute(const std::wstring& sql, const std::vector<sqlite_param>& params = {});
    bool Query(const std::wstring& sql, const std::vector<sqlite_param>& params,
               std::unique_ptr<sqlite_recordset>& out);

    // The connection, for its error and change figures; null when closed.
    sqlite_operator* Operator() const { return m_operator.get(); }

private:
    std::unique_ptr<sqlite_operator> m_operator;
};

// Transaction guard: made with an open database it runs
// "BEGIN TRANSACTION;"; Commit runs "COMMIT TRANSACTION;"; a guard that ends
// without a successful commit runs "ROLLBACK TRANSACTION;".
class sqlite_transaction {
public:
    explicit sqlite_transaction(sqlite_database& database);
    ~sqlite_transaction();

    sqlite_transaction(const sqlite_transaction&) = delete;
    sqlite_transaction& operator=(const sqlite_transaction&) = delete;

    bool Begun() const { return m_begun; }
    // False when the transaction did not begin or the commit failed (the
    // guard then rolls back).
    bool Commit();

private:
    sqlite_database& m_database;
    bool m_begun = false;
    bool m_done = false;
};
