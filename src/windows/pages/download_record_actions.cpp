/*
 * Carries out the page's requests on downloaded files by record id. Each action first looks the id
 * up among the records the store lists, and refuses when there is no store, no signed-in user or
 * no match. It then works only on the path held in that record.
 */
#include "download_record_actions.h"

#include <map>

#include "shell_actions.h"

namespace {

// The system's text for the errors a delete meets (the stand-in layer has
// no message table): the texts a Simplified Chinese system shows.
std::wstring SystemErrorText(DWORD error) {
    // Two common errors get fixed texts, and any other error gets a general text ending in its
    // decimal code.
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return L"拒绝访问。";
        case ERROR_SHARING_VIOLATION:
            return L"另一个程序正在使用此文件，进程无法访问。";
        default:
            return L"无法删除文件，错误码：" + std::to_wstring(error);
    }
}

}  // namespace

bool FindActionableRecord(CAppGlobals& globals, int id, DownloadRecord& out) {
    IDownloadRecordStore* store = globals.GetDownloadDatabase();
    // Without a signed-in user no record belongs to the page's user.
    if (!store || globals.GetUserCopy().userId.empty()) return false;
    std::map<int, DownloadRecord> records;
    // The full list is read afresh into a map keyed by id on every lookup, so a record removed
    // since the page loaded is no longer found.
    store->BuildDownloadListJson(records);
    const auto found = records.find(id);
    if (found == records.end()) return false;
    out = found->second;
    return true;
}

DeleteOutcome DeleteRecordedDownload(CAppGlobals& globals, bool hasId, int id,
                                     std::wstring& errorText) {
    DownloadRecord record;
    if (!hasId || !FindActionableRecord(globals, id, record)) return DeleteOutcome::kRefused;
    IDownloadRecordStore* store = globals.GetDownloadDatabase();
    if (::DeleteFileW(record.path.c_str()))
        return store->DeleteRecord(id) ? DeleteOutcome::kDeleted : DeleteOutcome::kRecordFailed;
    // Read at once, before GetFileAttributesW can overwrite the last error.
    const DWORD error = ::GetLastError();
    // A failed delete of a path that no longer exists counts as the file being already gone, so
    // the record is still removed.
    if (::GetFileAttributesW(record.path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return store->DeleteRecord(id) ? DeleteOutcome::kFileWasGone : DeleteOutcome::kRecordFailed;
    errorText = SystemErrorText(error);
    return DeleteOutcome::kFileInUse;
}

bool OpenRecordedDownload(CAppGlobals& globals, bool hasId, int id) {
    DownloadRecord record;
    if (!hasId || !FindActionableRecord(globals, id, record)) return false;
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", record.path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports failure as a value of 32 or below; the open-with choice is then
    // offered, and true is returned either way.
    if (reinterpret_cast<INT_PTR>(result) <= 32) OpenWithDialog(record.path);
    return true;
}

bool RevealRecordedDownload(CAppGlobals& globals, bool hasId, int id) {
    DownloadRecord record;
    if (!hasId || !FindActionableRecord(globals, id, record)) return false;
    return ShowInExplorer(record.path);
}
