/*
 * Shows the download folder and lets the user open it in the shell or choose a new one with the
 * system folder picker. InitWindow and PickDownloadFolder both write AppGlobals' download path
 * into the "path" control, so the control mirrors the stored setting. A picked folder is stored at
 * once, whether the dialog later ends with confirm or cancel.
 */
#include "set_dlg.h"

#include <cwctype>

#include "app_globals.h"
#include "cover.h"
#include "main_window.h"

namespace {

constexpr wchar_t kPickerTitle[] = L"\t\tFolioka办公\r\n\t     请选择下载文件保存路径:";

// Opens the picker at the folder `data` names (the current download folder).
int CALLBACK SelectCurrentFolder(HWND picker, UINT message, LPARAM, LPARAM data) {
    // BFFM_INITIALIZED arrives once the picker exists. data is the wide folder string passed in
    // through lParam, and TRUE marks it as a path rather than an item list.
    if (message == BFFM_INITIALIZED) ::SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

void CSet::InitWindow() {
    const std::wstring folder = AppGlobals().GetDownloadPath();
    if (auto* path = Find<DuiLib::CControlUI>(L"path"); path && !folder.empty())
        path->SetText(folder.c_str());
}

void CSet::OnClick(DuiLib::TNotifyUI& msg) {
    std::wstring name = msg.pSender->GetName().GetData();
    // Names are compared in lowercase, so a skin name such as "CloseBtn" also matches.
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"closebtn") {
        // Only the close button hides the cover; confirm and cancel close without touching it.
        ShowCoverWindow(main_window::Handle(), false);
        Close(0);
    } else if (name == L"open") {
        if (auto* path = Find<DuiLib::CControlUI>(L"path"))
            ::ShellExecuteW(nullptr, L"open", path->GetText().GetData(), nullptr, nullptr,
                            SW_SHOWNORMAL);
    } else if (name == L"modify") {
        PickDownloadFolder();
    } else if (name == L"confirm_btn") {
        Close(1);
    } else if (name == L"cancel_btn") {
        Close(0);
    }
}

void CSet::PickDownloadFolder() {
    const std::wstring current = AppGlobals().GetDownloadPath();
    BROWSEINFOW browse{};
    browse.hwndOwner = nullptr;
    browse.lpszTitle = kPickerTitle;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE;
    browse.lpfn = SelectCurrentFolder;
    // current lives until SHBrowseForFolderW returns, so the pointer the callback receives stays
    // valid for the whole picker session.
    browse.lParam = reinterpret_cast<LPARAM>(current.c_str());
    PIDLIST_ABSOLUTE picked = ::SHBrowseForFolderW(&browse);
    if (!picked) return;  // cancelled
    wchar_t folder[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(picked, folder)) {
        std::wstring path = folder;
        AppGlobals().SetDownloadPath(path);
        if (auto* shown = Find<DuiLib::CControlUI>(L"path"))
            shown->SetText(AppGlobals().GetDownloadPath().c_str());
    }
    ::CoTaskMemFree(picked);
}
