// What the download-list pages may do with a downloaded file: open it, show
// it in its folder, delete it with its record. A page names the record by
// its id only; the path acted on is the one the signed-in user's record
// holds, wherever it lies (the record is the program's own, from its
// encrypted store; a record made before the download folder was changed
// still reaches its file). A path the page sends is never used.
#pragma once

#include <string>

#include "app_globals.h"
#include "download_record.h"

// The signed-in user's record with this id, read afresh from the globals'
// store. False otherwise (no store, nobody signed in, no such record of this
// user).
bool FindActionableRecord(CAppGlobals& globals, int id, DownloadRecord& out);

enum class DeleteOutcome {
    kDeleted,       // file and record deleted
    kFileWasGone,   // the file no longer existed; record deleted
    kFileInUse,     // the file could not be deleted; record kept
    kRefused,       // no id, or no record the page may act on: nothing done
    kRecordFailed,  // the file is gone but the record could not be deleted
};

// Deletes the recorded file and then its record. `errorText` receives the
// system's text for a file that could not be deleted (kFileInUse).
DeleteOutcome DeleteRecordedDownload(CAppGlobals& globals, bool hasId, int id,
                                     std::wstring& errorText);
// Opens the recorded file with its program, or the open-with choice when
// the shell cannot open it. False when the page may not act on the record.
bool OpenRecordedDownload(CAppGlobals& globals, bool hasId, int id);
// Shows the recorded file selected in its folder. False when the page may
// not act on the record or the file is gone.
bool RevealRecordedDownload(CAppGlobals& globals, bool hasId, int id);
