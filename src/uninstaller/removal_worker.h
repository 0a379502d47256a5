// The removal worker: reads the uninstall list, removes every entry in
// order, and tells its observer the progress, the questions to ask and the
// result. It runs on the uninstaller window's worker thread.
#pragma once

#include <windows.h>

#include <string>

#include "uninstall_entry_rules.h"
#include "uninstall_list.h"

class IRemovalObserver {
public:
    virtual ~IRemovalObserver() = default;
    // Progress from 0 to 100; the worker waits until it is shown.
    virtual void OnProgress(int value) = 0;
    // The list could not be used: ask whether to try again (box flags 17).
    virtual void OnListProblem(const std::wstring& question, int flags) = 0;
    // The end of the list was reached; `failed` entries remained.
    virtual void OnFinished(int failed) = 0;
    // The pauses that pace the progress display.
    virtual void Pause(DWORD milliseconds) { ::Sleep(milliseconds); }
};

// The questions asked when the list cannot be used.
extern const wchar_t kListUnreadable[];
extern const wchar_t kListUnparsable[];
extern const wchar_t kListEmpty[];

// Removes what the list at `listPath` names. True when the end of the list
// was reached, whatever the number of failed entries; false when the list
// could not be used (the observer was asked).
bool RunUninstall(const std::wstring& listPath, IRemovalObserver& observer);

// Removes one entry once `rules` accept it; the log text comes from the
// list's folder. True when it is gone (or was not there where that counts).
bool RemoveEntry(const UninstallEntryRules& rules, const std::wstring& listFolder,
                 const UninstallEntry& entry);
