// The shell's folder picker: a GTK folder chooser on the display thread,
// scripted answers for tests, or a cancel at once without a display.
#include "win32/shell_folder_picker.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <utility>

#include "dialog_script.h"
#include "display_dialog.h"
#include "win32/standin.h"
#include "win32/system.h"
#include "win32/text.h"

namespace {

win32::detail::DialogScript<win32::RecordedFolderPicker>& PickerScript() {
    static auto* script = new win32::detail::DialogScript<win32::RecordedFolderPicker>;
    return *script;
}

// ---- Item lists: one item holding a tag and the folder's Windows path
// (empty for a folder without one), then the item of size 0 that ends the
// list.

constexpr char kItemTag[6] = {'W', '3', '2', 'D', 'I', 'R'};
constexpr size_t kPathOffset = sizeof(USHORT) + sizeof kItemTag;

PIDLIST_ABSOLUTE MakeItemList(std::wstring path) {
    size_t itemSize = kPathOffset + (path.size() + 1) * sizeof(wchar_t);
    if (itemSize > 0xFFFF) {  // cannot be held: a folder without a path
        path.clear();
        itemSize = kPathOffset + sizeof(wchar_t);
    }
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemSize + sizeof(USHORT)));
    if (!bytes) return nullptr;
    const auto cb = static_cast<USHORT>(itemSize);
    const USHORT end = 0;
    std::memcpy(bytes, &cb, sizeof cb);
    std::memcpy(bytes + sizeof cb, kItemTag, sizeof kItemTag);
    std::memcpy(bytes + kPathOffset, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes + itemSize, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

// The Windows path an item list of ours holds; empty for any other list.
std::wstring PathOf(PCIDLIST_ABSOLUTE list) {
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    USHORT cb = 0;
    std::memcpy(&cb, bytes, sizeof cb);
    if (cb < kPathOffset + sizeof(wchar_t) ||
        std::memcmp(bytes + sizeof cb, kItemTag, sizeof kItemTag) != 0)
        return std::wstring();
    std::wstring path((cb - kPathOffset) / sizeof(wchar_t), L'\0');
    std::memcpy(path.data(), bytes + kPathOffset, path.size() * sizeof(wchar_t));
    path.resize(std::wcslen(path.c_str()));
    return path;
}

// ---- Paths.

// The Windows path of a folder the chooser gave; empty when no drive of the
// drive table holds it.
std::wstring WindowsFolderPath(const std::string& posixPath) {
    const std::wstring path = win32::ToWindowsPath(posixPath);
    const bool onDrive =
        path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
    return onDrive ? path : std::wstring();
}

// The folder's own name: its last component, or the drive ("D:") for a root.
std::wstring FolderName(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The chooser's window title: runs of blanks, tabs and line breaks become one
// blank; the shell's own caption when nothing is left.
std::string WindowTitle(LPCWSTR title) {
    std::wstring text;
    for (const wchar_t* c = title; c && *c; ++c) {
        const bool blank = *c == L' ' || *c == L'\t' || *c == L'\r' || *c == L'\n';
        if (!blank)
            text += *c;
        else if (!text.empty() && text.back() != L' ')
            text += L' ';
    }
    if (!text.empty() && text.back() == L' ') text.pop_back();
    return win32::ToUtf8(text.empty() ? L"浏览文件夹" : text);
}

// ---- The picker's window: it takes the callback's selection.

constexpr wchar_t kPickerClass[] = L"Win32FolderPicker";

LRESULT CALLBACK PickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BFFM_SETSELECTIONW) {
        auto* selection = reinterpret_cast<std::wstring*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (selection && wParam && lParam) *selection = reinterpret_cast<LPCWSTR>(lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window of the calling thread that stores the selection asked for into
// `selection`; null when it cannot be made.
HWND CreatePickerWindow(std::wstring* selection) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PickerProc;
        wc.lpszClassName = kPickerClass;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    HWND hwnd = CreateWindowExW(0, kPickerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
    if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(selection));
    return hwnd;
}

// ---- The chooser.

struct Picked {
    bool chosen = false;
    std::wstring path;  // Windows path; empty when the folder has none
    std::wstring name;
};

Picked RunChooser(HWND owner, LPCWSTR title, const std::wstring& selection) {
    std::string startFolder;
    if (!selection.empty()) {
        std::string posix = win32::ToPosixPath(selection);
        std::error_code error;
        if (!posix.empty() && posix[0] == '/' && std::filesystem::is_directory(posix, error))
            startFolder = std::move(posix);
    }
    auto chosen = std::make_shared<std::optional<std::string>>();  // POSIX; "" when not local
    win32::detail::DisplayDialog dialog;
    dialog.build = [title = WindowTitle(title), startFolder](GtkWidget* parent) {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                        GTK_RESPONSE_CANCEL, "确定", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_create_folders(chooser, TRUE);
        if (!startFolder.empty()) gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());
        return dialog;
    };
    dialog.answered = [chosen](GtkWidget* dialog, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return;
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        *chosen = name ? std::string(name) : std::string();
        g_free(name);
    };
    if (!win32::detail::RunModalDialog(owner, std::move(dialog)) || !*chosen) return Picked{};
    const std::string& posix = **chosen;
    return Picked{true, posix.empty() ? std::wstring() : WindowsFolderPath(posix),
                  FolderName(win32::FromUtf8(posix))};
}

}  // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW browseInfo) {
    if (!browseInfo) return nullptr;
    win32::RecordedFolderPicker record{browseInfo->hwndOwner, browseInfo->ulFlags,
                                       browseInfo->lpszTitle ? browseInfo->lpszTitle : L"", L""};
    const auto scripted = PickerScript().TakeAnswer();
    if (!scripted && !win32::detail::WaitForDisplay()) {
        PickerScript().Record(std::move(record));
        return nullptr;
    }

    // The picker comes up: its window hears the callback's selection.
    std::wstring selection;
    HWND picker = CreatePickerWindow(&selection);
    if (picker && browseInfo->lpfn)
        browseInfo->lpfn(picker, BFFM_INITIALIZED, 0, browseInfo->lParam);
    record.selection = selection;
    PickerScript().Record(std::move(record));
    Picked picked;
    if (scripted) {
        if (*scripted) picked = Picked{true, **scripted, FolderName(**scripted)};
    } else {
        picked = RunChooser(browseInfo->hwndOwner, browseInfo->lpszTitle, selection);
    }
    if (picker) DestroyWindow(picker);
    if (!picked.chosen) return nullptr;

    if (browseInfo->pszDisplayName) {
        const size_t n = std::min<size_t>(picked.name.size(), MAX_PATH - 1);
        std::copy_n(picked.name.begin(), n, browseInfo->pszDisplayName);
        browseInfo->pszDisplayName[n] = 0;
    }
    return MakeItemList(std::move(picked.path));
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE itemList, LPWSTR path) {
    if (!path) return FALSE;
    path[0] = 0;
    if (!itemList) return FALSE;
    const std::wstring folder = PathOf(itemList);
    if (folder.empty() || folder.size() >= MAX_PATH) return FALSE;
    std::copy(folder.begin(), folder.end(), path);
    path[folder.size()] = 0;
    return TRUE;
}

void ILFree(PIDLIST_RELATIVE itemList) { CoTaskMemFree(itemList); }

namespace win32 {

void SetFolderPickerAnswers(std::vector<std::optional<std::wstring>> answers) {
    PickerScript().SetAnswers(std::move(answers));
}

std::vector<RecordedFolderPicker> RecordedFolderPickers() { return PickerScript().Calls(); }

}  // namespace win32
