// The partner's login window: account and password over the application's
// window, "登录" signs in, "取消" (or closing it) gives up.
#pragma once

#include <duilib/UIlib.h>

#include <string>

namespace kdsdk2 {

class CLoginWindow : public DuiLib::WindowImplBase {
public:
    // Shows the window centred over `parent` (a window of any process, or
    // none) and returns once it is gone: true with the account when the user
    // signed in. With a snapshot path the window writes a PNG of itself there
    // once it is shown and then closes as if cancelled.
    static bool Run(HWND parent, const std::wstring& snapshotPath, std::wstring* account);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override;
    LPCTSTR GetWindowClassName() const override { return L"KDSDK2LoginWnd"; }
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    void TrySignIn();

    std::wstring account_;
};

}  // namespace kdsdk2
