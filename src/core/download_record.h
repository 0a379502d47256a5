// One finished download as the download-record database keeps it, and the
// interface of the store that keeps them.
#pragma once

#include <map>
#include <string>

struct DownloadRecord {
    int index = 0;  // row index the database assigned
    std::wstring title;
    std::wstring size;
    std::wstring fileId;
    std::wstring path;
    std::wstring status;
    std::wstring downloadTime;
    std::wstring user;  // user id of the owner
};

// The download-record store as the windows use it. The application globals
// own one (installed by the program at start-up); every operation may be
// called from any thread.
class IDownloadRecordStore {
public:
    virtual ~IDownloadRecordStore() = default;

    // Opens the store when it is not open yet and makes sure its table
    // exists. False when it cannot be opened or read (for example a wrong
    // passphrase or a damaged file).
    virtual bool OpenDownloadDatabase() = 0;
    // Stores one record (opening the store first when needed). False when
    // nothing was stored.
    virtual bool InsertRecord(const DownloadRecord& record) = 0;
    // Deletes the signed-in user's record with this index; true also when
    // there is none. False when the store is not open or the statement fails.
    virtual bool DeleteRecord(int index) = 0;
    // Refills `records` with the signed-in user's records (by index) and
    // returns the list text the download-list pages receive: a JSON array of
    // {"title","size","status","file_status","path","id"} in ascending index
    // order, or the empty text when there is no record.
    virtual std::wstring BuildDownloadListJson(std::map<int, DownloadRecord>& records) = 0;
    // Closes the connection; a later operation opens it again.
    virtual void Close() = 0;
};
