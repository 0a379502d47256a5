/*
 * Runs the splash, a topmost window whose ImageAnim strip starts when the window is created and is
 * stopped and rewound on close. The object deletes itself after its last message. PlayLastPass and
 * ShowsFirstFrame let a caller end the loop and then wait until the strip is back at frame 0.
 * SplashWindow holds the one shared pointer to the splash.
 */
#include "startup_wnd.h"

#include <cwchar>

void CStartUp::InitWindow() {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_pStrip = static_cast<DuiLib::CImageAnimUI*>(m_PaintManager.FindControl(L"startgif"));
    if (m_pStrip) m_pStrip->ResetAnimation(true);
}

void CStartUp::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CStartUp::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"confirm_btn")
        Close(1);
    else if (name == L"cancel_btn")
        Close(0);
}

DuiLib::CControlUI* CStartUp::CreateControl(LPCTSTR pstrClass) {
    // Only the ImageAnim class is built here, matched case-insensitively; returning null leaves
    // every other class to the library.
    if (pstrClass && ::wcscasecmp(pstrClass, L"ImageAnim") == 0) return new DuiLib::CImageAnimUI();
    return nullptr;
}

LRESULT CStartUp::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (m_pStrip) m_pStrip->StopAndRewind();
    return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT CStartUp::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CStartUp::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kShowSplashMessage) {
        ShowWindow(true, true);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CStartUp::PlayLastPass() {
    if (!m_pStrip) return;
    m_pStrip->SetLoopCount(1);
    m_pStrip->SetLoop(false);
    m_pStrip->ResetAnimation(true);
}

// With no strip there is nothing to wait for, so it counts as being at frame 0.
bool CStartUp::ShowsFirstFrame() const { return !m_pStrip || m_pStrip->GetFrameIndex() == 0; }

std::atomic<CStartUp*>& SplashWindow() {
    // This is a function-local static, created on first use and shared by every thread.
    static std::atomic<CStartUp*> splash{nullptr};
    return splash;
}
