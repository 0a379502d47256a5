// The modal question with one or two buttons (exit, update offers).
#pragma once

#include <string>

#include "skin_dialog.h"

class CMsgWnd3 : public CSkinDialog {
public:
    static constexpr UINT_PTR kCoverTimer = 123456;

    CMsgWnd3() : CSkinDialog(L"MsgWnd3", L"msg3.xml", false) {}

    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Flag 1: the confirm button reads "确定", flag 0: "升级"; mode 2 shows
    // the two-button row, mode 1 the one-button row. Other values keep the
    // skin's layout.
    void SetButtonMode(int flag, int mode);

protected:
    // Esc answers "no": a question must never be confirmed by Esc.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
};

// Asks the question modally; 1 for confirm, 0 for cancel, close or Esc.
int ShowConfirmWnd(HWND owner, const std::wstring& text, int flag, int mode);
