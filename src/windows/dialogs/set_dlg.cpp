#include "set_dlg.h"

#include <cwctype>

#include "app_globals.h"
#include "cover.h"
#include "main_frame.h"

void CSet::InitWindow() {
    const std::wstring folder = AppGlobals().GetDownloadPath();
    if (auto* path = Find<DuiLib::CControlUI>(L"path"); path && !folder.empty())
        path->SetText(folder.c_str());
}

void CSet::OnClick(DuiLib::TNotifyUI& msg) {
    std::wstring name = msg.pSender->GetName().GetData();
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"closebtn") {
        ShowCoverWindow(CqvrsWorkFrame::GetInstance()->GetHWND(), false);
        Close(0);
    } else if (name == L"open") {
        if (auto* path = Find<DuiLib::CControlUI>(L"path"))
            ::ShellExecuteW(nullptr, L"open", path->GetText().GetData(), nullptr, nullptr,
                            SW_SHOWNORMAL);
    } else if (name == L"confirm_btn") {
        Close(1);
    } else if (name == L"cancel_btn") {
        Close(0);
    }
    // "modify" asks for a folder with the system's folder picker, which the
    // layer does not offer yet.
}
