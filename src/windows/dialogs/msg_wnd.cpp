/*
 * Runs the timed notice windows: three process-wide instances created on first use, plus one modal
 * instance built per call. ShowNoticeWnd places the notice at the owner's bottom-right corner with
 * the ring, and arms the hide timer and the ring timer. ShowMessageWnd and ShowCheckingNotice
 * center a message with the icon and arm the message timer. ShowModalMessageWnd runs a fresh
 * instance in a modal loop. The mode string decides whether the message timer and the close button
 * end the window with a result or only hide it, and MessageTimeoutForTitle picks the message
 * timer's period from the title.
 */
#include "msg_wnd.h"

#include <cwchar>
#include <memory>

#include "cover.h"
#include "frame_message.h"
#include "main_window.h"

namespace {

// The ring step shared by every notice: the ring alternates 0 and 100.
int g_ringStep = 0;

constexpr DWORD kToolWindowStyle = 0x10CF0000;

}  // namespace

// Each instance is a function-local static that lives until the process exits. The three never
// share a window.
CMsgWnd* CMsgWnd::NoticeInstance() {
    static CMsgWnd notice;
    return &notice;
}

CMsgWnd* CMsgWnd::MessageInstance() {
    static CMsgWnd message;
    return &message;
}

CMsgWnd* CMsgWnd::CheckingInstance() {
    static CMsgWnd checking;
    return &checking;
}

// The ring is looked up once, when the skin is built. A skin without "cpro" leaves it null, and
// the ring setters then do nothing.
void CMsgWnd::InitWindow() { m_pRing = Find<DuiLib::CCircleProgressUI>(L"cpro"); }

void CMsgWnd::OnFinalMessage(HWND hWnd) {
    // Cleared on teardown because the instance outlives its window and its window may be created
    // again. Until InitWindow runs again, the ring calls do nothing.
    m_pRing = nullptr;
    CSkinDialog::OnFinalMessage(hWnd);
}

DuiLib::CControlUI* CMsgWnd::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass && ::wcscasecmp(pstrClass, L"circleprogress") == 0)
        return new DuiLib::CCircleProgressUI();
    return nullptr;
}

void CMsgWnd::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    // closebtn is compared with case, unlike confirm and cancel. In modal mode it ends the loop
    // with 0; otherwise it only hides the reusable window.
    if (name == L"closebtn") {
        if (m_mode == L"ShowModal")
            Close(0);
        else
            ShowWindow(false, false);
    } else if (::wcscasecmp(name, L"confirm_btn") == 0) {
        Close(1);
    } else if (::wcscasecmp(name, L"cancel_btn") == 0) {
        Close(0);
    }
}

void CMsgWnd::Notify(DuiLib::TNotifyUI& msg) {
    // In modal mode a link click posts OpenMember with wParam 1 to the main window and ends the
    // dialog with 0. The base Notify still runs afterwards for every message.
    if (msg.sType == L"link" && msg.pSender && msg.pSender->GetName() == L"MessageText") {
        if (m_mode == L"ShowModal") {
            ::PostMessageW(main_window::Handle(), OpenMember, 1, 0);
            Close(0);
        } else {
            // The main window opens the download list over its cover, which
            // the list takes down when it closes.
            ShowWindow(false, false);
            ::PostMessageW(main_window::Handle(), OpenDownloadList, 0, 0);
        }
    }
    CSkinDialog::Notify(msg);
}

LRESULT CMsgWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Every message other than WM_TIMER goes to the base. Timer ids other than the three below are
    // handed back as unhandled.
    if (uMsg != WM_TIMER) return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    switch (wParam) {
        // Hiding also resets the ring and the shared step to 0 and stops both timers, so the next
        // notice starts from a clean state.
        case kHideTimer:
            ShowWindow(false, false);
            SetRingValue(0);
            ::KillTimer(m_hWnd, kHideTimer);
            ::KillTimer(m_hWnd, kRingTimer);
            g_ringStep = 0;
            break;
        case kRingTimer:
            // Worked sequence: step 0 shows 0 and becomes 100. The next tick shows 100 and becomes
            // 200. The tick after that sees 200 > 100, resets to 0, shows 0 and becomes 100 again.
            if (g_ringStep > 100) {
                g_ringStep = 0;
                SetRingValue(0);
            }
            SetRingValue(g_ringStep);
            g_ringStep += 100;
            break;
        case kMessageTimer:
            // On time-out a modal instance ends its loop with 1. A non-modal one takes the main
            // window's cover down, hides, and kills the timer so it fires only once.
            if (m_mode == L"ShowModal") {
                Close(1);
            } else {
                ShowCoverWindow(main_window::Handle(), false);
                ShowWindow(false, false);
                ::KillTimer(m_hWnd, kMessageTimer);
            }
            break;
        default:
            bHandled = FALSE;
            break;
    }
    return 0;
}

void CMsgWnd::SetMode(const std::wstring& mode) {
    // Every mode change repaints the skin's background layout in opaque white before the mode is
    // stored.
    if (auto* layout = Find<DuiLib::CControlUI>(L"bkcolorver"))
        layout->SetAttribute(L"bkcolor", L"#ffffffff");
    m_mode = mode;
}

void CMsgWnd::SetMessageText(const std::wstring& text) {
    auto* label = Find<DuiLib::CControlUI>(L"MessageText");
    if (!label) return;
    if (m_mode == L"ShowModal") label->SetAttribute(L"font", L"1");
    // Setting an empty text first makes the label take the new text even when it equals the old
    // one.
    label->SetText(L"");
    label->SetText(text.c_str());
}

void CMsgWnd::SetRingValue(int value) {
    if (m_pRing) m_pRing->SetAttribute(L"value", std::to_wstring(value).c_str());
}

void CMsgWnd::ShowRing(bool show) {
    if (m_pRing) m_pRing->SetVisible(show);
}

void CMsgWnd::ShowIcon(bool show) {
    if (auto* icon = Find<DuiLib::CControlUI>(L"log")) icon->SetVisible(show);
}

// Order matters. The three fixed titles win even for modal calls, and 0 tells a modal caller to
// use its own time-out. A non-modal call falls back to 10 s for the pdf title and 1.5 s for any
// other. Example: modal "错误" gives 2500, while a modal unlisted title gives 0.
UINT MessageTimeoutForTitle(const std::wstring& title, bool modal) {
    if (title == L"下载次数" || title == L"错误") return 2500;
    if (title == L"下载提示") return 2000;
    if (modal) return 0;
    if (title == L"pdf错误提示") return 10000;
    return 1500;
}

int ShowNoticeWnd(HWND owner, const std::wstring& text) {
    CMsgWnd* notice = CMsgWnd::NoticeInstance();
    // An owned popup rather than the child window (0x56000000): the
    // browser's view lies above the owner's child windows.
    if (!::IsWindow(notice->GetHWND()))
        notice->Create(owner, L"msgwnd", WS_POPUP | 0x16000000,
                       WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    // The instance is reused, so the pending hide and ring timers are killed first. A new notice
    // then gets its full display time instead of the old schedule.
    HWND hwnd = notice->GetHWND();
    ::KillTimer(hwnd, CMsgWnd::kHideTimer);
    ::KillTimer(hwnd, CMsgWnd::kRingTimer);
    RECT ownerClient{}, own{};
    ::GetClientRect(owner, &ownerClient);
    ::GetClientRect(hwnd, &own);
    // Bottom-right corner of the owner's client area, 17 px in from the right edge, then converted
    // to screen coordinates for the popup. Example: an 800×600 owner client and a 300×100 notice
    // give 483, 500.
    POINT at{ownerClient.right - own.right - 17, ownerClient.bottom - own.bottom};
    ::ClientToScreen(owner, &at);
    ::SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    notice->SetMode(L"ShowWindow");
    notice->SetMessageText(text);
    notice->ShowRing(true);
    notice->ShowIcon(false);
    notice->SetRingValue(0);
    notice->SetRingValue(100);
    notice->ShowWindow(true, true);
    // A text containing 频繁 hides after 2 s with no ring timer, and a 下载完成 text hides after 10 ms.
    // Any other text hides after 3 s while the ring ticks each second. The result is from the last
    // SetTimer call.
    if (text.find(L"频繁") != std::wstring::npos)
        return static_cast<int>(::SetTimer(hwnd, CMsgWnd::kHideTimer, 2000, nullptr));
    if (text.find(L"下载完成") != std::wstring::npos)
        return static_cast<int>(::SetTimer(hwnd, CMsgWnd::kHideTimer, 10, nullptr));
    ::SetTimer(hwnd, CMsgWnd::kHideTimer, 3000, nullptr);
    return static_cast<int>(::SetTimer(hwnd, CMsgWnd::kRingTimer, 1000, nullptr));
}

namespace {

// The message and checking instances: an owned tool window with the icon.
int ShowInfoMessage(CMsgWnd* window, HWND owner, DWORD style, const std::wstring& title,
                    const std::wstring& text) {
    // Created once per instance; later calls reuse the window and restart its message timer, which
    // uses the non-modal time-out.
    if (!::IsWindow(window->GetHWND())) window->Create(owner, L"msgwnd", style, WS_EX_TOOLWINDOW);
    ::KillTimer(window->GetHWND(), CMsgWnd::kMessageTimer);
    window->CenterWindow();
    window->SetMode(L"ShowWindow");
    window->SetMessageText(text);
    window->ShowRing(false);
    window->ShowIcon(true);
    ::SetTimer(window->GetHWND(), CMsgWnd::kMessageTimer, MessageTimeoutForTitle(title, false),
               nullptr);
    window->ShowWindow(true, true);
    return 1;
}

}  // namespace

int ShowMessageWnd(HWND owner, const std::wstring& title, const std::wstring& text) {
    return ShowInfoMessage(CMsgWnd::MessageInstance(), owner, kToolWindowStyle, title, text);
}

int ShowCheckingNotice(HWND owner) {
    // The fixed title 升级软件 is not in MessageTimeoutForTitle's list, so the checking notice hides
    // after 1.5 s.
    return ShowInfoMessage(CMsgWnd::CheckingInstance(), owner, 0x02000000, L"升级软件",
                           L"正在检测……");
}

int ShowModalMessageWnd(HWND owner, const std::wstring& title, const std::wstring& text,
                        UINT timeoutMs) {
    // Owned here, not deleted by its own window: the modal loop still reads
    // the object after the window is gone.
    auto window = std::make_unique<CMsgWnd>();
    // On failed creation this returns 0, and the unique_ptr frees the object.
    if (!window->Create(owner, L"msgwnd", kToolWindowStyle, WS_EX_TOOLWINDOW)) return 0;
    HWND hwnd = window->GetHWND();
    ::KillTimer(hwnd, CMsgWnd::kMessageTimer);
    window->CenterWindow();
    window->SetMode(L"ShowModal");
    window->SetMessageText(text);
    window->ShowRing(false);
    window->ShowIcon(false);
    // A listed title overrides timeoutMs. Example: 下载提示 always uses 2000 ms, and an unlisted title
    // uses timeoutMs.
    const UINT timeout = MessageTimeoutForTitle(title, true);
    ::SetTimer(hwnd, CMsgWnd::kMessageTimer, timeout ? timeout : timeoutMs, nullptr);
    // Close values in this mode: 1 from confirm or the time-out, and 0 from cancel, the close
    // button or the text link.
    return static_cast<int>(ShowModalOwned(*window));
}
