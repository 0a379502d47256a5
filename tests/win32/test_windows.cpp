// Windows in one process: creation and destruction messages, classes,
// show states, relations and look-ups, subclassing, painting requests and
// what the display backend is told.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"
#include "../../platform/win32/src/window_internal.h"

namespace {

std::vector<UINT>* g_log = nullptr;

LRESULT CALLBACK Recording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_log) g_log->push_back(message);
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowsTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Recording;
        wc.lpszClassName = L"TestFrame";
        atom_ = RegisterClassExW(&wc);
        ASSERT_NE(atom_, 0);
    }
    void TearDown() override {
        for (HWND h : made_) {
            if (IsWindow(h)) DestroyWindow(h);
        }
        g_log = nullptr;
        StandinTest::TearDown();
    }
    HWND Make(const wchar_t* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr,
              RECT r = {10, 20, 110, 70}) {
        HWND h = CreateWindowExW(0, L"TestFrame", title, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    ATOM atom_ = 0;
    std::vector<HWND> made_;
};

TEST_F(WindowsTest, CreationAndDestructionSendTheirMessagesInOrder) {
    std::vector<UINT> log;
    g_log = &log;
    int param = 5;
    HWND top = CreateWindowExW(0, L"testframe", L"Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1, 2, 30,
                               40, nullptr, nullptr, nullptr, &param);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&param));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], UINT(WM_NCCREATE));
    EXPECT_EQ(log[1], UINT(WM_CREATE));
    EXPECT_NE(std::find(log.begin(), log.end(), UINT(WM_SHOWWINDOW)), log.end());
    EXPECT_TRUE(IsWindowVisible(top));
    wchar_t text[16];
    EXPECT_EQ(GetWindowTextW(top, text, 16), 3);
    EXPECT_STREQ(text, L"Top");

    HWND child = Make(L"Child", WS_CHILD, top);
    ASSERT_NE(child, nullptr);
    // Destruction: WM_DESTROY parent first, WM_NCDESTROY child first.
    std::vector<std::pair<HWND, UINT>> order;
    static std::vector<std::pair<HWND, UINT>>* s_order;
    s_order = &order;
    auto proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY || m == WM_NCDESTROY) s_order->push_back({h, m});
        return DefWindowProcW(h, m, w, l);
    };
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
    SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
    g_log = nullptr;
    std::thread([&] {
        EXPECT_FALSE(DestroyWindow(top));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }).join();
    EXPECT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> expected{
        {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowsTest, ClassesRegisterOnceAndRefuseUnknownNames) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Recording;
    wc.lpszClassName = L"TESTFRAME";
    EXPECT_EQ(RegisterClassExW(&wc), atom_);
    EXPECT_EQ(
        CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    HWND h = Make(L"x");
    EXPECT_FALSE(UnregisterClassW(L"TestFrame", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    wchar_t name[32];
    EXPECT_EQ(GetClassNameW(h, name, 32), 9);
    EXPECT_STREQ(name, L"TestFrame");
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassW(L"TestFrame", nullptr));
}

TEST_F(WindowsTest, ShowCommandsMoveBetweenStates) {
    HWND h = Make(L"States");
    struct Case {
        int command;
        bool visible, iconic, zoomed;
    };
    const Case cases[] = {
        {SW_SHOWNA, true, false, false},     {SW_MINIMIZE, true, true, false},
        {SW_SHOWNORMAL, true, false, false}, {SW_MAXIMIZE, true, false, true},
        {SW_RESTORE, true, false, false},    {SW_SHOWMINIMIZED, true, true, false},
        {SW_RESTORE, true, false, false},    {SW_HIDE, false, false, false},
        {SW_SHOW, true, false, false},
    };
    for (const Case& c : cases) {
        ShowWindow(h, c.command);
        EXPECT_EQ(IsWindowVisible(h) != 0, c.visible) << c.command;
        EXPECT_EQ(IsIconic(h) != 0, c.iconic) << c.command;
        EXPECT_EQ(IsZoomed(h) != 0, c.zoomed) << c.command;
    }
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 10);  // restored to where it was before the maximise
    EXPECT_EQ(r.right, 110);
    ShowWindow(h, SW_MAXIMIZE);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, work.right - work.left);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);  // the display's, or 1920 without one
    EXPECT_LE(work.right - work.left, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(WindowsTest, RelationsAndLookUps) {
    HWND top = Make(L"Main Title");
    HWND a = Make(L"A", WS_CHILD, top, {5, 6, 25, 16});
    HWND b = Make(L"B", WS_CHILD, top);
    HWND grand = Make(L"G", WS_CHILD, a);
    HWND owned = Make(L"Owned", WS_POPUP, a);
    EXPECT_EQ(FindWindowW(L"TESTFRAME", L"main title"), top);
    EXPECT_EQ(FindWindowW(nullptr, L"MAIN TITLE"), top);
    EXPECT_EQ(FindWindowW(L"TestFrame", L"absent"), nullptr);
    EXPECT_EQ(FindWindowExW(top, nullptr, nullptr, L"b"), b);
    EXPECT_EQ(FindWindowExW(top, a, L"TestFrame", nullptr), b);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetParent(grand), a);
    EXPECT_EQ(GetAncestor(grand, GA_ROOT), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(owned), top);  // a popup's parent is its owner
    EXPECT_TRUE(IsChild(top, grand));
    EXPECT_FALSE(IsChild(top, owned));
    std::vector<HWND> seen;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{a, grand, b}));
    POINT pt{1, 2};
    ClientToScreen(grand, &pt);  // grand at 10,20 inside a (5,6) inside top (10,20)
    EXPECT_EQ(pt.x, 10 + 5 + 10 + 1);
    EXPECT_EQ(pt.y, 20 + 6 + 20 + 2);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(top, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
}

// HWND_NOTOPMOST only takes a window out of the top-most band: a window that
// is not top-most keeps its place (a window raised over it stays above).
TEST_F(WindowsTest, NotTopMostLeavesAPlainWindowWhereItIs) {
    HWND below = Make(L"Below");
    HWND above = Make(L"Above");
    SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(GetWindow(above, GW_HWNDNEXT), below);
    SetWindowPos(below, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(above, GW_HWNDNEXT), below);

    SetWindowPos(below, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(below, GW_HWNDNEXT), above);
    SetWindowPos(below, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindowLongW(below, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST_F(WindowsTest, SubclassingChainsToTheOldProcedure) {
    HWND h = Make(L"Sub");
    static WNDPROC s_old;
    s_old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
    auto proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) return 42;
        return CallWindowProcW(s_old, w, m, wp, lp);
    };
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc)),
              reinterpret_cast<LONG_PTR>(s_old));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 42);
    EXPECT_TRUE(SetWindowTextW(h, L"新标题"));
    EXPECT_EQ(GetWindowTextLengthW(h), 3);
    wchar_t small[3];
    EXPECT_EQ(GetWindowTextW(h, small, 3), 2);  // cut to fit, terminated
    EXPECT_STREQ(small, L"新标");
    EXPECT_EQ(GetWindowLongPtrW(h, 1000), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
}

TEST_F(WindowsTest, PaintComesWhenTheQueueIsOtherwiseEmpty) {
    HWND h = Make(L"Paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
    RECT part{1, 2, 3, 4};
    InvalidateRect(h, &part, TRUE);
    PostMessageW(h, WM_USER + 3, 0, 0);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 3));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_PAINT));
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(h, &update, FALSE));
    EXPECT_EQ(update.right, 3);
    DispatchMessageW(&msg);  // DefWindowProcW validates
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    std::vector<UINT> log;
    g_log = &log;
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    g_log = nullptr;
    EXPECT_EQ(log, std::vector<UINT>{WM_PAINT});
}

struct RecordingBackend : win32::detail::DisplayBackend {
    std::vector<std::string> events;
    void WindowCreated(HWND, HWND, DWORD, DWORD, const RECT& r) override {
        events.push_back("created " + std::to_string(r.left));
    }
    void WindowShown(HWND, bool v) override { events.push_back(v ? "shown" : "hidden"); }
    void WindowMoved(HWND, const RECT& r) override {
        events.push_back("moved " + std::to_string(r.left));
    }
    void WindowStateChanged(HWND, int c) override {
        events.push_back("state " + std::to_string(c));
    }
    void WindowZOrderChanged(HWND, bool t, bool) override { events.push_back(t ? "topmost" : "z"); }
    void WindowEnabled(HWND, bool e) override { events.push_back(e ? "enabled" : "disabled"); }
    void WindowTextChanged(HWND, const std::wstring&) override { events.push_back("text"); }
    void WindowFocused(HWND, bool ask) override { events.push_back(ask ? "focused" : "restacked"); }
    void WindowDestroyed(HWND) override { events.push_back("destroyed"); }
};

TEST_F(WindowsTest, TheDisplayIsToldEveryChange) {
    RecordingBackend backend;
    win32::detail::SetDisplayBackend(&backend);
    HWND h = Make(L"Shown");
    ShowWindow(h, SW_SHOWNA);
    MoveWindow(h, 50, 60, 100, 50, TRUE);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(h, SW_MINIMIZE);
    EnableWindow(h, FALSE);
    SetWindowTextW(h, L"t");
    DestroyWindow(h);
    win32::detail::SetDisplayBackend(nullptr);
    std::vector<std::string> expected{"created 10", "shown", "moved 50", "topmost",  "state 6",
                                      "disabled",   "text",  "hidden",   "destroyed"};
    EXPECT_EQ(backend.events, expected);
}

// A focus change the display reports (its own answer to a focus request, or
// a window manager's choice) activates the window here without asking the
// display for the focus again; only its stacking follows. A disabled window
// hears of it but does not become active.
TEST_F(WindowsTest, AFocusTheDisplayReportsActivatesWithoutANewRequest) {
    const struct {
        const char* name;
        bool disabled;
        bool alreadyActive;
        bool becomesActive;
        std::vector<std::string> told;
    } cases[] = {
        {"another window was active", false, false, true, {"restacked"}},
        {"the window was active already", false, true, true, {}},
        {"the window is disabled", true, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND other = Make(L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND target = Make(L"Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetForegroundWindow(c.alreadyActive ? target : other);
        if (c.disabled) EnableWindow(target, FALSE);
        RecordingBackend backend;
        win32::detail::SetDisplayBackend(&backend);
        std::vector<UINT> log;
        g_log = &log;
        PostMessageW(target, win32::detail::kInternalDisplayActivate, 0, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        g_log = nullptr;
        win32::detail::SetDisplayBackend(nullptr);
        EXPECT_NE(std::find(log.begin(), log.end(), UINT(WM_ACTIVATE)), log.end());
        EXPECT_EQ(GetActiveWindow() == target, c.becomesActive);
        EXPECT_EQ(backend.events, c.told);
    }
}

}  // namespace
