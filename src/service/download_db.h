// The download-record database: the encrypted file "db.dat" in the program
// folder with the table file_download_record, one row per finished download.
//
// Texts are stored in the system code page and read back with the
// application code-page rule. Every value reaches SQLite as a bound
// parameter. One connection is opened on first use and kept; a lock around
// each operation lets the UI thread, the browser's threads and the download
// workers share it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "download_record.h"
#include "sqlite_database.h"

class CAppGlobals;

// Base of the record stores: one keyed connection to one file.
class CSqliteDB {
public:
    // `databasePath`: absolute Windows path of the file; `passphrase`: its key.
    CSqliteDB(std::wstring databasePath, std::string passphrase);
    virtual ~CSqliteDB();

    CSqliteDB(const CSqliteDB&) = delete;
    CSqliteDB& operator=(const CSqliteDB&) = delete;

    // Closes any earlier connection and opens the file with the key. False
    // (and no connection) when it cannot be opened or read with the key.
    bool Open();

    virtual int RecordCount() = 0;
    virtual bool DeleteRecord(int index) = 0;

protected:
    bool OpenLocked();
    void CloseLocked();

    std::mutex m_mutex;  // one operation at a time on the connection
    std::unique_ptr<sqlite_database> m_db;

private:
    std::wstring m_path;
    std::string m_passphrase;
};

class CSqliteDownLoadDB : public CSqliteDB, public IDownloadRecordStore {
public:
    // Gives the signed-in user's id (narrow text); the owner key of the
    // records that are listed and deleted.
    using UserIdProvider = std::function<std::string()>;

    CSqliteDownLoadDB(std::wstring databasePath, std::string passphrase,
                      UserIdProvider currentUserId);
    ~CSqliteDownLoadDB() override;

    bool OpenDownloadDatabase() override;
    // The record's title, size, status, file id, path, download time and
    // user, in one statement.
    bool InsertRecord(const DownloadRecord& record) override;
    bool DeleteRecord(int index) override;
    std::wstring BuildDownloadListJson(std::map<int, DownloadRecord>& records) override;
    void Close() override;

    // Rows in the whole table; 0 when there are none or the store is closed.
    int RecordCount() override;
    // The signed-in user's rows, newest first (all columns); false when the
    // store is not open or the statement fails.
    bool SelectRecords(std::unique_ptr<sqlite_recordset>& out);
    // Adds the signed-in user's records to `records` by index (an index
    // already there keeps its record); index, title, size, status, file id
    // and path are read.
    void LoadRecords(std::map<int, DownloadRecord>& records);

    // The file's connection, for reading raw rows (tests, tools); null while
    // closed. Callers must not use it while other threads use the store.
    sqlite_database* Database() const { return m_db.get(); }

private:
    bool OpenDownloadDatabaseLocked();
    bool SelectRecordsLocked(std::unique_ptr<sqlite_recordset>& out);
    void LoadRecordsLocked(std::map<int, DownloadRecord>& records);

    UserIdProvider m_currentUserId;
};

// The program's store: "db.dat" in the globals' program folder, keyed with
// the deployment passphrase, listing the records of the globals' signed-in
// user.
std::unique_ptr<CSqliteDownLoadDB> MakeDownloadDatabase(CAppGlobals& globals);

// The list text for the pages from the globals' store, refilling the globals'
// record map; the empty text when no store is installed.
std::wstring BuildDownloadListJson(CAppGlobals& globals);
