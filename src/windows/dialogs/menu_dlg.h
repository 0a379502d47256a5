// The drop-down menu under the title bar's menu button.
#pragma once

#include "skin_dialog.h"

class CMyMenuDlg : public CSkinDialog {
public:
    CMyMenuDlg() : CSkinDialog(L"CMyMenuDlgWndClass", L"MyMenu.xml", false) {}
    static CMyMenuDlg* GetInstance();

    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // "下载设置" is enabled exactly when no download is pending.
    void UpdateMenuState();
};

// First call: creates and shows the menu; later calls toggle it. Placed at
// the cursor's x - 60, y 52 in the main window's client area.
void ShowMainMenu(HWND mainWindow);
