// The open-file dialog: a GTK file chooser on the display thread, scripted
// answers for tests, or a cancel at once without a display.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "dialog_script.h"
#include "display_dialog.h"
#include "win32/common_dialogs.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// Error of the last dialog call on the calling thread; each GetOpenFileNameW resets it to 0, so a
// plain cancel reports 0 from CommDlgExtendedError.
thread_local DWORD t_dialogError = 0;

// Queued answers and recorded calls, shared by all threads; allocated once and never freed, so it
// outlives static destruction.
win32::detail::DialogScript<win32::RecordedOpenFileDialog>& Script() {
    static auto* script = new win32::detail::DialogScript<win32::RecordedOpenFileDialog>;
    return *script;
}

// What the chooser needs, copied out of the caller's structure so that the
// display thread never reads the caller's memory.
struct Request {
    std::string title;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // label, patterns
    DWORD filterIndex = 0;
    std::string initialFolder;
};

struct Outcome {
    bool chosen = false;
    std::string path;  // POSIX
    DWORD filterIndex = 0;
};

// Reads lpstrFilter as label and pattern-list pairs, each null-terminated, ended by an empty
// label: L"Text\0*.txt;*.log\0All\0*.*\0\0" gives ("Text", {"*.txt", "*.log"}) and ("All", {"*"}).
// An empty or missing title falls back to the default one.
Request MakeRequest(const OPENFILENAMEW& ofn) {
    Request r;
    r.title = win32::ToUtf8(ofn.lpstrTitle && *ofn.lpstrTitle ? ofn.lpstrTitle : L"打开");
    for (const wchar_t* p = ofn.lpstrFilter; p && *p;) {
        const std::wstring label = p;
        p += label.size() + 1;
        const std::wstring patterns = p;
        p += patterns.size() + 1;
        std::vector<std::string> list;
        size_t start = 0;
        // `start <= size` takes the piece after the last ';' too: for "*.txt;*.log" the pieces
        // start at 0 and 6, then start 12 ends the loop. Empty pieces, as from ";;", are dropped.
        while (start <= patterns.size()) {
            size_t end = patterns.find(L';', start);
            if (end == std::wstring::npos) end = patterns.size();
            std::wstring one = patterns.substr(start, end - start);
            // GTK globs take "*.*" literally, needing a dot; "*" also matches names without one.
            if (one == L"*.*") one = L"*";
            if (!one.empty()) list.push_back(win32::ToUtf8(one));
            start = end + 1;
        }
        r.filters.emplace_back(win32::ToUtf8(label), std::move(list));
    }
    r.filterIndex = ofn.nFilterIndex;
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
        r.initialFolder = win32::ToPosixPath(ofn.lpstrInitialDir);
    return r;
}

// The chooser for a request; the outcome is written into `outcome` on the
// display thread before the call returns.
win32::detail::DisplayDialog Chooser(Request request, std::shared_ptr<Outcome> outcome) {
    // The filters the chooser was given, to tell which one is chosen.
    auto filters = std::make_shared<std::vector<GtkFileFilter*>>();
    win32::detail::DisplayDialog dialog;
    dialog.build = [request = std::move(request), filters](GtkWidget* parent) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            request.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
            GTK_FILE_CHOOSER_ACTION_OPEN, "取消", GTK_RESPONSE_CANCEL, "打开", GTK_RESPONSE_ACCEPT,
            nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        for (const auto& [label, patterns] : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, label.c_str());
            for (const std::string& pattern : patterns)
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
            // Kept in order so `answered` can match GTK's current filter back to its 1-based
            // position by pointer.
            filters->push_back(filter);
        }
        // nFilterIndex is 1-based: 2 selects the second filter; 0 or a value past the end leaves
        // GTK's default.
        if (request.filterIndex >= 1 && request.filterIndex <= filters->size())
            gtk_file_chooser_set_filter(chooser, (*filters)[request.filterIndex - 1]);
        if (!request.initialFolder.empty())
            gtk_file_chooser_set_current_folder(chooser, request.initialFolder.c_str());
        return dialog;
    };
    // Runs on the display thread when the dialog is answered. The filter index is recorded even on
    // cancel and stays 0 when the current filter is none of ours.
    dialog.answered = [filters, outcome](GtkWidget* dialog, int response) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (response == GTK_RESPONSE_ACCEPT) {
            // A null filename on accept leaves `chosen` false, which the caller treats as a
            // cancel.
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                outcome->chosen = true;
                outcome->path = name;
                g_free(name);
            }
        }
        GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
        for (size_t i = 0; i < filters->size(); ++i)
            if ((*filters)[i] == current) outcome->filterIndex = static_cast<DWORD>(i + 1);
    };
    return dialog;
}

// Puts the chosen path into the caller's structure.
BOOL Deliver(OPENFILENAMEW* ofn, const std::wstring& path, DWORD filterIndex) {
    const size_t needed = path.size() + 1;
    // Example: a 300-character path with nMaxFile 260 gives needed 301, stored as the WORD 301,
    // FNERR_BUFFERTOOSMALL and FALSE; sizes past 65535 are capped at 0xFFFF.
    if (needed > ofn->nMaxFile) {
        // The size needed, in characters, goes into the first two bytes.
        const WORD size = static_cast<WORD>(needed > 0xFFFF ? 0xFFFF : needed);
        if (ofn->nMaxFile >= 1) {
            // Zeroing the whole first character before copying the WORD over its start leaves the
            // rest of it zero.
            ofn->lpstrFile[0] = 0;
            std::memcpy(ofn->lpstrFile, &size, sizeof size);
        }
        t_dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    // For "C:\dir\a.txt" the last separator is at 6, so nFileOffset is 7 and the dot at 8 gives
    // nFileExtension 9. A dot only in a folder, as in "C:\d.x\file", is ignored and the extension
    // offset is the path length, at the terminating null.
    const size_t slash = path.find_last_of(L"\\/");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of(L'.');
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::wstring::npos && dot >= nameStart ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::wstring name = path.substr(nameStart);
        const size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    // 0, from a scripted answer or an unmatched filter, keeps the caller's nFilterIndex.
    if (filterIndex) ofn->nFilterIndex = filterIndex;
    return TRUE;
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    t_dialogError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        t_dialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_dialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Recorded before any answer is taken, so every call that passes the checks appears in
    // RecordedOpenFileDialogs, scripted or not.
    Script().Record(
        {ofn->hwndOwner, ofn->Flags, ofn->nFilterIndex, ofn->lpstrTitle ? ofn->lpstrTitle : L""});
    // The outer optional says whether a scripted answer was queued; an empty inner one is a
    // scripted cancel.
    if (const auto scripted = Script().TakeAnswer()) {
        if (!*scripted) return FALSE;
        return Deliver(ofn, **scripted, 0);
    }
    // No display: the call cancels at once, leaving the structure untouched and the error 0.
    if (!win32::detail::WaitForDisplay()) return FALSE;

    // Shared with the closures, so the outcome stays alive however long the display thread holds
    // them.
    auto outcome = std::make_shared<Outcome>();
    win32::detail::RunModalDialog(ofn->hwndOwner, Chooser(MakeRequest(*ofn), outcome));
    if (!outcome->chosen) return FALSE;
    // The chooser gives a POSIX path; it is converted before it is measured and copied.
    return Deliver(ofn, win32::ToWindowsPath(outcome->path), outcome->filterIndex);
}

DWORD CommDlgExtendedError() { return t_dialogError; }

namespace win32 {

// Replaces any queued answers; each later GetOpenFileNameW takes one, a path being delivered and
// an empty entry cancelling, until they run out.
void SetOpenFileDialogAnswers(std::vector<std::optional<std::wstring>> answers) {
    Script().SetAnswers(std::move(answers));
}

std::vector<RecordedOpenFileDialog> RecordedOpenFileDialogs() { return Script().Calls(); }

}  // namespace win32
