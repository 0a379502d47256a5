// Reading the uninstall list and removing its entries in order.
#include "removal_worker.h"

#include <cstring>
#include <vector>

#include "file_utils.h"
#include "uninstaller_log.h"
#include "path_utils.h"
#include "text_convert.h"
#include "uninstaller_utils.h"

// These are the messages handed to OnListProblem, together with kListProblemFlags, when the list
// cannot be read, cannot be parsed, or holds no entries.
const wchar_t kListUnreadable[] = L"卸载配置文件读取失败，是否重新尝试卸载？";
const wchar_t kListUnparsable[] = L"卸载配置文件解析失败，是否重新尝试卸载？";
const wchar_t kListEmpty[] = L"卸载配置文件内容为空，是否重新尝试卸载？";

namespace {

const wchar_t kProgramListKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";
const int kListProblemFlags = 17;  // OK and Cancel, error image
const int kRetries = 3;
const DWORD kRetryPauseMs = 500;

// A file whose folder is gone is gone as well: nothing of it remains.
bool IsMissingWithItsFolder(const std::wstring& path) {
    // A path with wildcards names a pattern, not one file, so it always goes on to the deletion.
    if (path.find_first_of(L"*?") != std::wstring::npos) return false;
    // ERROR_PATH_NOT_FOUND means a folder on the way is missing. A file that is missing from an
    // existing folder still goes on to DeletePathWithRetry.
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           ::GetLastError() == ERROR_PATH_NOT_FOUND;
}

void LogEntry(const wchar_t* format, const std::wstring& subject, bool ok) {
    MainLog()->LogW(format, subject.c_str(), ok ? L"OK" : L"ERR");
}

}  // namespace

// Works by entry.Type: 1 is a program-list subkey tree, 2 a Run value, 3, 5 and 6 a file, 4 a
// folder tree, and 7 the list's own folder. Any other type returns false, so it counts as failed.
bool RemoveEntry(const UninstallEntryRules& rules, const std::wstring& listFolder,
                 const UninstallEntry& entry) {
    std::wstring path;
    bool ok = false;
    switch (entry.Type) {
        case 1: {
            const std::wstring subKey = kProgramListKey + entry.Path;
            // && stops early, so a name that IsAcceptedRegistryName rejects deletes nothing and
            // the entry is logged as ERR.
            ok = IsAcceptedRegistryName(entry.Path) && DeleteRegTree(subKey);
            LogEntry(L"Delete RegTree [%s] [%s]", subKey, ok);
            break;
        }
        case 2: {
            std::wstring runKey = kRunKey;
            // Drops the trailing backslash, because the key path and the value name are passed
            // separately. The log still shows the key with the name joined on.
            runKey.pop_back();
            ok = IsAcceptedRegistryName(entry.Path) && DeleteRegValue(runKey, entry.Path);
            LogEntry(L"Delete RegKey [%s] [%s]", kRunKey + entry.Path, ok);
            break;
        }
        case 3:
        case 5:
        case 6:
            // Nothing is deleted unless ResolveFileEntry accepts the entry. The log shows the
            // listed path joined to the list folder, not the resolved path.
            ok = rules.ResolveFileEntry(entry.Path, true, path) &&
                 (IsMissingWithItsFolder(path) ||
                  DeletePathWithRetry(path, kRetries, kRetryPauseMs));
            LogEntry(L"Delete file [%s] [%s]", listFolder + entry.Path, ok);
            break;
        case 4:
            ok = rules.ResolveFileEntry(entry.Path, false, path) && DeleteDirectoryTree(path);
            LogEntry(L"Delete Dir [%s] [%s]", listFolder + entry.Path, ok);
            break;
        case 7:
            // An empty list folder, from a list path with no folder part, fails without any
            // removal call.
            ok = !listFolder.empty() &&
                 RemoveDirectoryWithRetry(listFolder, kRetries, kRetryPauseMs);
            LogEntry(L"Delete Root Dir [%s] [%s]", listFolder + entry.Path, ok);
            break;
        default:
            break;
    }
    return ok;
}

// Returns false only for a list problem, after reporting it to the observer. A failed entry is
// counted and given to OnFinished, while the result stays true.
bool RunUninstall(const std::wstring& listPath, IRemovalObserver& observer) {
    const std::wstring listFolder = GetDirectoryPart(listPath);
    auto progress = [&](int value, DWORD pause) {
        observer.OnProgress(value);
        observer.Pause(pause);
    };
    progress(10, 100);
    std::vector<char> bytes;
    if (!ReadWholeFile(listPath, bytes)) {
        observer.OnListProblem(kListUnreadable, kListProblemFlags);
        return false;
    }
    progress(20, 100);
    std::string narrow(bytes.begin(), bytes.end());
    // Cuts the text at the first zero byte of the file.
    narrow.resize(std::strlen(narrow.c_str()));  // up to the first zero byte
    std::wstring text;
    Korvix::TryNarrowToWide(narrow.c_str(), text);
    std::vector<UninstallEntry> entries;
    switch (ParseUninstallList(text, entries)) {
        case ListParseResult::kNoKeys:
            observer.OnListProblem(kListUnparsable, kListProblemFlags);
            return false;
        case ListParseResult::kNoEntries:
            observer.OnListProblem(kListEmpty, kListProblemFlags);
            return false;
        case ListParseResult::kOk:
            break;
    }
    // The program folder and the protected folders are resolved once.
    const UninstallEntryRules rules(listFolder, ProtectedFolders::OfThisSystem());
    progress(40, 100);
    int failed = 0;
    const unsigned n = static_cast<unsigned>(entries.size());
    for (unsigned i = 0; i < n; ++i) {
        if (!RemoveEntry(rules, listFolder, entries[i])) ++failed;
        // Integer arithmetic: with n=3 the steps are 40+20=60, 40+40=80 and 40+60=100.
        progress(static_cast<int>(40 + (60 * (i + 1)) / n), 100);
    }
    // The final 100 is held for 1500 ms before OnFinished is called.
    progress(100, 1500);
    MainLog()->LogW(L"Uninstall finished, [%d] file/reg failed to delete", failed);
    observer.OnFinished(failed);
    return true;
}
