/*
 * Builds the login window from an XML layout held in the code and shows it modally over another
 * window. Run creates and places the window, may paint a PNG of it and close it, then waits in
 * ShowModal. Notify sends a click on the sign-in button to TrySignIn, which stores the typed
 * account in account_ and closes with IDOK; cancel and close buttons close with IDCANCEL. Run
 * reads account_ only after ShowModal returns IDOK.
 */
#include "login_window.h"

namespace kdsdk2 {
namespace {

// These must match the size attribute of the layout below, because Run centres the window by these
// numbers and not by its real size.
constexpr int kWidth = 360;
constexpr int kHeight = 250;

const wchar_t kSkin[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="360,250" caption="0,0,0,44">
  <Font id="0" name="Noto Sans CJK SC" size="13" default="true"/>
  <Font id="1" name="Noto Sans CJK SC" size="16" bold="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FF1E6FD9">
    <HorizontalLayout height="44" bkcolor="#FF1E6FD9">
      <Label text="账号登录" font="1" textcolor="#FFFFFFFF" padding="16,0,0,0"/>
      <Button name="closebtn" text="×" width="44" textcolor="#FFFFFFFF" hotbkcolor="#FF3C86E8"/>
    </HorizontalLayout>
    <VerticalLayout inset="32,18,32,0" childpadding="10">
      <HorizontalLayout height="30" childpadding="8">
        <Label text="账号" width="40" textcolor="#FF333333"/>
        <Edit name="account" bkcolor="#FFF4F6F9" bordersize="1" bordercolor="#FFC8CED8" textcolor="#FF222222" textpadding="6,0,6,0"/>
      </HorizontalLayout>
      <HorizontalLayout height="30" childpadding="8">
        <Label text="密码" width="40" textcolor="#FF333333"/>
        <Edit name="password" password="true" bkcolor="#FFF4F6F9" bordersize="1" bordercolor="#FFC8CED8" textcolor="#FF222222" textpadding="6,0,6,0"/>
      </HorizontalLayout>
      <Label name="hint" height="22" textcolor="#FFD93025" padding="48,0,0,0"/>
      <HorizontalLayout height="34" childpadding="16">
        <Control/>
        <Button name="login" text="登录" width="100" bkcolor="#FF1E6FD9" hotbkcolor="#FF3C86E8" textcolor="#FFFFFFFF"/>
        <Button name="cancel" text="取消" width="100" bkcolor="#FFE8EBF0" hotbkcolor="#FFD5DAE2" textcolor="#FF333333"/>
        <Control/>
      </HorizontalLayout>
    </VerticalLayout>
  </VerticalLayout>
</Window>
)";

}  // namespace

// Hands over the layout XML itself rather than a file name.
DuiLib::CDuiString CLoginWindow::GetSkinFile() { return kSkin; }

void CLoginWindow::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        const DuiLib::CDuiString name = msg.pSender->GetName();
        if (name == L"login") {
            TrySignIn();
            return;
        }
        if (name == L"cancel" || name == L"closebtn") {
            Close(IDCANCEL);
            return;
        }
    }
    // Every other message, including clicks on controls not named above, goes on to the base
    // class.
    WindowImplBase::Notify(msg);
}

void CLoginWindow::TrySignIn() {
    DuiLib::CControlUI* account = m_PaintManager.FindControl(L"account");
    DuiLib::CControlUI* password = m_PaintManager.FindControl(L"password");
    DuiLib::CControlUI* hint = m_PaintManager.FindControl(L"hint");
    std::wstring name = account ? std::wstring(account->GetText().GetData()) : std::wstring();
    // The password is only checked for being non-empty; it is never kept or passed on.
    bool hasPassword = password && !password->GetText().IsEmpty();
    // With either field empty the window stays open and shows the hint instead of closing.
    if (name.empty() || !hasPassword) {
        if (hint) hint->SetText(L"请输入账号和密码");
        return;
    }
    account_ = name;
    Close(IDOK);
}

bool CLoginWindow::Run(HWND parent, const std::wstring& snapshotPath, std::wstring* account) {
    CLoginWindow window;
    RECT over{};
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (parent && GetWindowRect(parent, &over)) {
        // A parent at left 100 and 800 wide gives x = 100 + (800 - 360) / 2 = 320; a parent
        // narrower than the window gives a smaller x, so the window overhangs it on both sides.
        x = over.left + (over.right - over.left - kWidth) / 2;
        y = over.top + (over.bottom - over.top - kHeight) / 2;
    }
    // A window of another process cannot own ours; ours stays on top of it.
    if (!window.Create(nullptr, L"登录", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOPMOST, x, y, kWidth,
                       kHeight)) {
        return false;
    }
    // Without a parent, or when its rectangle cannot be read, the system picks the position and
    // the window is centred here instead.
    if (x == CW_USEDEFAULT) window.CenterWindow();
    window.ShowWindow(true, true);
    if (!snapshotPath.empty()) {
        HWND hwnd = window.GetHWND();
        // Layout and a synchronous paint run first so the PNG shows the drawn controls rather than
        // an empty client area.
        window.GetPaintManager().LayoutIfNeeded();
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        win32::RenderWindowToPng(hwnd, snapshotPath);
        // The close is requested before ShowModal starts, so the modal loop ends with IDCANCEL and
        // Run returns false.
        window.Close(IDCANCEL);
    }
    const bool signedIn = window.ShowModal() == IDOK;
    if (signedIn && account) *account = window.account_;
    return signedIn;
}

}  // namespace kdsdk2
