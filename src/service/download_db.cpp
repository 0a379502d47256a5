/*
 * Keeps finished downloads in one SQLite file behind m_mutex. Each public method takes the lock
 * and calls a Locked helper, so helpers can call one another without locking twice. InsertRecord
 * and BuildDownloadListJson open the store on demand and create the table. DeleteRecord,
 * RecordCount and SelectRecords need a connection that is already open. Per-user statements take
 * the owner from m_currentUserId. The free BuildDownloadListJson fills a record map away from the
 * globals and then hands it over.
 */
#include "download_db.h"

#include <windows.h>

#include <utility>

#include "app_globals.h"
#include "deploy_settings.h"
#include "download_list_text.h"
#include "file_presence.h"
#include "text_convert.h"

namespace {

// IF NOT EXISTS keeps an existing table and its rows on every open.
const wchar_t kCreateTable[] =
    L"CREATE TABLE IF NOT EXISTS [file_download_record] (\n"
    L"\t[index] INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    L"\t[o_file_title] VARCHAR(255),\n"
    L"\t[o_file_size] VARCHAR(255),\n"
    L"\t[o_file_status] VARCHAR(4),\n"
    L"\t[o_file_id] VARCHAR(10),\n"
    L"\t[o_file_path] VARCHAR(255),\n"
    L"\t[o_down_time] VARCHAR(30),\n"
    L"\t[o_user] VARCHAR(30),\n"
    L"\t[o_uuid] VARCHAR(30))";
const wchar_t kInsert[] =
    L"insert into file_download_record (o_file_title, o_file_size, o_file_status, o_file_id, "
    L"o_file_path,o_down_time,o_user) values(?,?,?,?,?,?,?)";
const wchar_t kDelete[] = L"delete from file_download_record where [index]=? and o_user=?";
// With AUTOINCREMENT, a descending index lists the newest rows first.
const wchar_t kSelect[] =
    L"select * from file_download_record where o_user=? order by [index] desc";
// Counts the rows of every user, not only those of the signed-in user.
const wchar_t kCount[] = L"select count(*) from file_download_record";

// Database text is in the system code page.
sqlite_param SystemText(const std::wstring& text) { return win32::Narrow(text, CP_ACP); }

}  // namespace

// CSqliteDB

CSqliteDB::CSqliteDB(std::wstring databasePath, std::string passphrase)
    : m_path(std::move(databasePath)), m_passphrase(std::move(passphrase)) {}

CSqliteDB::~CSqliteDB() = default;

bool CSqliteDB::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return OpenLocked();
}

bool CSqliteDB::OpenLocked() {
    // Closing first means a failed open leaves no connection rather than the earlier one.
    CloseLocked();
    auto db = std::make_unique<sqlite_database>();
    if (!db->Open(m_path, m_passphrase)) return false;
    m_db = std::move(db);
    return true;
}

void CSqliteDB::CloseLocked() { m_db.reset(); }

// CSqliteDownLoadDB

CSqliteDownLoadDB::CSqliteDownLoadDB(std::wstring databasePath, std::string passphrase,
                                     UserIdProvider currentUserId)
    : CSqliteDB(std::move(databasePath), std::move(passphrase)),
      m_currentUserId(std::move(currentUserId)) {}

CSqliteDownLoadDB::~CSqliteDownLoadDB() { Close(); }

void CSqliteDownLoadDB::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

bool CSqliteDownLoadDB::OpenDownloadDatabase() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return OpenDownloadDatabaseLocked();
}

bool CSqliteDownLoadDB::OpenDownloadDatabaseLocked() {
    // An open connection is reused; the table check runs only when a connection is made.
    if (m_db && m_db->IsOpen()) return true;
    if (!OpenLocked()) return false;
    sqlite_transaction transaction(*m_db);
    // If the table cannot be created, the connection is closed so the next call retries the whole
    // open.
    if (!transaction.Begun() || !m_db->Execute(kCreateTable) || !transaction.Commit()) {
        CloseLocked();
        return false;
    }
    return true;
}

bool CSqliteDownLoadDB::InsertRecord(const DownloadRecord& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!OpenDownloadDatabaseLocked()) return false;
    return m_db->Execute(
        kInsert, {SystemText(record.title), SystemText(record.size), SystemText(record.status),
                  SystemText(record.fileId), SystemText(record.path),
                  SystemText(record.downloadTime), SystemText(record.user)});
}

bool CSqliteDownLoadDB::DeleteRecord(int index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Does not open the store; false before the first open.
    if (!m_db || !m_db->IsOpen()) return false;
    const std::string user = m_currentUserId ? m_currentUserId() : std::string();
    // Matching o_user as well as the index means an index that belongs to another user's row
    // deletes nothing.
    return m_db->Execute(kDelete, {int64_t(index), user});
}

int CSqliteDownLoadDB::RecordCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db || !m_db->IsOpen()) return 0;
    std::unique_ptr<sqlite_recordset> rows;
    // A statement that yields no row counts as 0.
    if (!m_db->Query(kCount, {}, rows) || !rows->Next()) return 0;
    return rows->GetInt(0);
}

bool CSqliteDownLoadDB::SelectRecords(std::unique_ptr<sqlite_recordset>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SelectRecordsLocked(out);
}

bool CSqliteDownLoadDB::SelectRecordsLocked(std::unique_ptr<sqlite_recordset>& out) {
    // Reset first, so a failure never leaves an older recordset in out.
    out.reset();
    if (!m_db || !m_db->IsOpen()) return false;
    const std::string user = m_currentUserId ? m_currentUserId() : std::string();
    return m_db->Query(kSelect, {user}, out);
}

void CSqliteDownLoadDB::LoadRecords(std::map<int, DownloadRecord>& records) {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadRecordsLocked(records);
}

void CSqliteDownLoadDB::LoadRecordsLocked(std::map<int, DownloadRecord>& records) {
    std::unique_ptr<sqlite_recordset> rows;
    if (!SelectRecordsLocked(rows)) return;
    // Rows come newest first, so each new index goes in front of the others.
    while (rows->Next()) {
        // select * puts [index] in column 0; columns 1 to 5 follow the table's order. Download
        // time, user and uuid are not read.
        const int index = rows->GetInt(0);
        const size_t before = records.size();
        // Because indices arrive descending, each new one is the smallest so far, and the begin()
        // hint makes each insertion constant time: 9, then 7, then 4 each go in front. An
        // unchanged size means the index was already there.
        const auto at = records.try_emplace(records.begin(), index);
        if (records.size() == before) continue;  // the record already there stays
        DownloadRecord& record = at->second;
        record.index = index;
        record.title = GbkToWide(rows->GetText(1));
        record.size = GbkToWide(rows->GetText(2));
        record.status = GbkToWide(rows->GetText(3));
        record.fileId = GbkToWide(rows->GetText(4));
        record.path = GbkToWide(rows->GetText(5));
    }
}

std::wstring CSqliteDownLoadDB::BuildDownloadListJson(std::map<int, DownloadRecord>& records) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared first, so the map holds only this load; when the open fails it stays empty and the
    // text is empty.
    records.clear();
    if (OpenDownloadDatabaseLocked()) LoadRecordsLocked(records);
    if (records.empty()) return std::wstring();

    // Records share few folders: each folder is looked at once.
    CFilePresence presence;
    return DownloadListText(records, presence);
}

std::unique_ptr<CSqliteDownLoadDB> MakeDownloadDatabase(CAppGlobals& globals) {
    // The provider holds globals by reference, so the globals must outlive the store.
    return std::make_unique<CSqliteDownLoadDB>(globals.GetProgramDir() + L"\\db.dat",
                                               GetDeploySettings().databasePassphrase,
                                               [&globals] { return globals.GetUserCopy().userId; });
}

std::wstring BuildDownloadListJson(CAppGlobals& globals) {
    IDownloadRecordStore* store = globals.GetDownloadDatabase();
    // Without a store, the globals' record map is left as it was.
    if (!store) return std::wstring();
    // Filled away from the globals and handed over whole once complete.
    std::map<int, DownloadRecord> records;
    std::wstring list = store->BuildDownloadListJson(records);
    // Replaced even when the list is empty, so the globals then hold an empty map.
    globals.SetDownloadRecords(std::move(records));
    return list;
}
