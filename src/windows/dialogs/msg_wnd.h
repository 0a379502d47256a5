// The timed notice: a download ring or an info icon beside one line of
// text. Three process-wide instances (download notice, message, version
// check) and one new modal instance per modal message.
#pragma once

#include <string>

#include "circle_progress.h"
#include "skin_dialog.h"

class CMsgWnd : public CSkinDialog {
public:
    static constexpr UINT_PTR kHideTimer = 123456;
    static constexpr UINT_PTR kMessageTimer = 1234567;
    static constexpr UINT_PTR kRingTimer = 1234568;

    CMsgWnd() : CSkinDialog(L"MsgWnd", L"msg.xml", false) {}

    static CMsgWnd* NoticeInstance();
    static CMsgWnd* MessageInstance();
    static CMsgWnd* CheckingInstance();

    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // "ShowWindow" (non-modal) or "ShowModal".
    void SetMode(const std::wstring& mode);
    const std::wstring& Mode() const { return m_mode; }
    void SetMessageText(const std::wstring& text);
    void SetRingValue(int value);
    void ShowRing(bool show);
    void ShowIcon(bool show);

private:
    std::wstring m_mode;
    DuiLib::CCircleProgressUI* m_pRing = nullptr;
};

// The time-out of the message timer for a title (0: the caller's).
UINT MessageTimeoutForTitle(const std::wstring& title, bool modal);

int ShowNoticeWnd(HWND owner, const std::wstring& text);
int ShowMessageWnd(HWND owner, const std::wstring& title, const std::wstring& text);
int ShowModalMessageWnd(HWND owner, const std::wstring& title, const std::wstring& text,
                        UINT timeoutMs);
int ShowCheckingNotice(HWND owner);
