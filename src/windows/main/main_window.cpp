/*
 * Each function forwards to the single frame object from CqvrsWorkFrame::GetInstance(), so callers
 * reach the frame without its class. User() and PendingDownloadCount() go through the frame's user
 * manager and give null or 0 when the frame has none.
 */
#include "main_window.h"

#include "main_frame.h"
#include "user_manage.h"

namespace main_window {

HWND Handle() { return CqvrsWorkFrame::GetInstance()->GetHWND(); }

CCefBrowserUI* Browser() { return CqvrsWorkFrame::GetInstance()->MainBrowser(); }

// With no browser control, SetFocus(nullptr) clears the keyboard focus instead of leaving it where
// it was.
void FocusBrowser() {
    CCefBrowserUI* browser = Browser();
    ::SetFocus(browser ? browser->GetHwnd() : nullptr);
}

std::shared_ptr<QVRS::IUser> User() {
    CUserManage* users = CqvrsWorkFrame::GetInstance()->UserManage();
    return users ? users->GetIUser() : nullptr;
}

int PendingDownloadCount() {
    CUserManage* users = CqvrsWorkFrame::GetInstance()->UserManage();
    return users ? users->GetPendingDownloadCount() : 0;
}

QVRS::INetworkProtocol* Network() { return CqvrsWorkFrame::GetInstance()->Network(); }

int ShownProgressId() { return CqvrsWorkFrame::GetInstance()->ShownProgressId(); }

CDownProgress* FindProgressWnd(int fileId) {
    return CqvrsWorkFrame::GetInstance()->FindProgressWnd(fileId);
}

void AddProgressWnd(int fileId, CDownProgress* window) {
    CqvrsWorkFrame::GetInstance()->AddProgressWnd(fileId, window);
}

void RemoveProgressWnd(int fileId) { CqvrsWorkFrame::GetInstance()->RemoveProgressWnd(fileId); }

void CheckForUpdateByUser() { CqvrsWorkFrame::GetInstance()->CheckForUpdateByUser(); }

void SetVipHead(int vip) { CqvrsWorkFrame::GetInstance()->SetVipHead(vip); }

}  // namespace main_window
