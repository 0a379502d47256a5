// Message queues: posting and peeking, translation, sends between threads
// that also send to each other, timers, waits that keep dispatching, and
// messages to the windows of a second process.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace {

// The shared class's default procedure. MakeWindow swaps in a test's own procedure afterwards.
LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// This runs before every window creation. Repeated RegisterClassExW calls for the same class fail,
// and that result is ignored.
void RegisterPlain() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = L"MsgTest";
    RegisterClassExW(&wc);
}

HWND MakeWindow(WNDPROC proc = nullptr, const wchar_t* title = L"m") {
    RegisterPlain();
    HWND h = CreateWindowExW(0, L"MsgTest", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    // The procedure is swapped only after creation, so messages sent during CreateWindowExW go to
    // Plain and only later ones reach proc.
    if (proc) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return h;
}

using MessagesTest = testsupport::StandinTest;

TEST_F(MessagesTest, PostedMessagesComeInOrderThroughFiltersAndQuitEndsTheLoop) {
    HWND h = MakeWindow();
    MSG msg;
    // This drains anything already queued so that only the three posts below are seen.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    PostMessageW(h, WM_USER + 1, 1, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 2, 0);
    PostMessageW(h, WM_APP, 3, 0);
    // The WM_APP filter finds the third post even though two come before it. PM_NOREMOVE leaves it
    // queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // An hwnd of -1 limits the peek to messages posted with no window, so the two window posts are
    // skipped.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));  // thread messages only
    EXPECT_EQ(msg.hwnd, nullptr);
    PostQuitMessage(9);
    // Only window posts 1 and 3 remain. GetMessageW returns them, then returns FALSE on WM_QUIT
    // with the exit code 9 in wParam.
    std::vector<WPARAM> got;
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) got.push_back(msg.wParam);
    EXPECT_EQ(r, FALSE);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 3}));
    // An hwnd that is not a window makes GetMessageW return -1, which is why the loops test for >
    // 0 rather than nonzero.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x123456789), 0, 0), -1);
    EXPECT_FALSE(PostThreadMessageW(0x7ffffff0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
    DestroyWindow(h);
}

TEST_F(MessagesTest, TranslateMakesCharactersOfPrintableKeys) {
    HWND h = MakeWindow();
    struct Case {
        WPARAM key;
        WPARAM character;  // 0: none
    };
    const Case cases[] = {{'A', 'a'},   {'7', '7'},    {VK_SPACE, ' '}, {VK_RETURN, '\r'},
                          {VK_LEFT, 0}, {VK_SHIFT, 0}, {VK_F5, 0}};
    for (const Case& c : cases) {
        MSG key{h, WM_KEYDOWN, c.key, 0, 0, {0, 0}};
        // TranslateMessage returns nonzero only when it posts a WM_CHAR. The A key gives 'a' and
        // Enter gives '\r'; arrow, shift and function keys give none.
        EXPECT_EQ(TranslateMessage(&key) != 0, c.character != 0) << c.key;
        MSG msg;
        bool posted = PeekMessageW(&msg, h, WM_CHAR, WM_CHAR, PM_REMOVE) != 0;
        EXPECT_EQ(posted, c.character != 0) << c.key;
        if (posted) {
            EXPECT_EQ(msg.wParam, c.character);
        }
    }
    DestroyWindow(h);
}

// Two threads, each with a window; each one's procedure sends to the other
// while that one is itself waiting in a send.
std::atomic<HWND> g_first{nullptr}, g_second{nullptr};

// Each WM_USER hop forwards w - 1 to the other window and adds 1 to the answer; w == 0 returns
// 1000, so starting at n yields 1000 + n. Every hop is a cross-thread send made while the target
// thread is blocked in its own send. The chain finishes only if a thread waiting in a send still
// handles sends made to it.
LRESULT CALLBACK Bouncer(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) {
        EXPECT_TRUE(InSendMessage());
        HWND other = h == g_first.load() ? g_second.load() : g_first.load();
        if (w == 0) return 1000;
        return 1 + SendMessageW(other, WM_USER, w - 1, l);
    }
    return DefWindowProcW(h, m, w, l);
}

TEST_F(MessagesTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    g_first = MakeWindow(Bouncer);
    std::atomic<bool> stop{false};
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread second([&] {
        g_second = MakeWindow(Bouncer);
        SetEvent(ready);
        MSG msg;
        while (!stop) {
            // The 50 ms timeout lets the loop notice stop. The wait also wakes for incoming input,
            // and PeekMessageW lets sent messages be handled.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        DestroyWindow(g_second);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_FALSE(InSendMessage());
    // Five hops give 1000 + 5. The main thread runs no message loop, so its Bouncer runs only
    // inside its own waiting SendMessageW.
    EXPECT_EQ(SendMessageW(g_second, WM_USER, 5, 0), 1005);
    DWORD_PTR result = 0;
    // Two hops give 1002; the timeout path has to deliver the same nested sends.
    EXPECT_TRUE(SendMessageTimeoutW(g_second, WM_USER, 2, 0, SMTO_ABORTIFHUNG, 10000, &result));
    EXPECT_EQ(result, 1002u);
    stop = true;
    second.join();
    CloseHandle(ready);
    DestroyWindow(g_first);
}

TEST_F(MessagesTest, SendTimesOutWhenTheOwnerDoesNotAnswer) {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> h{nullptr};
    std::thread owner([&] {
        h = MakeWindow();
        SetEvent(made);
        WaitForSingleObject(release, 30000);  // not pumping messages
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        DestroyWindow(h);
    });
    ASSERT_EQ(WaitForSingleObject(made, 20000), WAIT_OBJECT_0);
    DWORD_PTR result = 77;
    // The owner is blocked in WaitForSingleObject and not pumping, so the 50 ms send fails with 0
    // and ERROR_TIMEOUT.
    EXPECT_EQ(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_TRUE(SendNotifyMessageW(h, WM_USER, 0, 0));  // does not wait
    // Once released, the owner drains its queue, including the notify message, before it destroys
    // the window.
    SetEvent(release);
    owner.join();
    CloseHandle(made);
    CloseHandle(release);
}

// OnTick gets no user data, so it reaches the vector through this global. The test sets it before
// the thread timer starts.
std::vector<UINT_PTR>* g_ticks = nullptr;
void CALLBACK OnTick(HWND, UINT, UINT_PTR id, DWORD) { g_ticks->push_back(id); }

TEST_F(MessagesTest, TimersFireUntilKilled) {
    HWND h = MakeWindow();
    std::vector<UINT_PTR> ticks;
    g_ticks = &ticks;
    // A window timer returns the id it was given. A timer with no window gets a fresh nonzero id,
    // and its callback runs when its WM_TIMER is dispatched.
    EXPECT_EQ(SetTimer(h, 42, 10, nullptr), 42u);
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, OnTick);
    ASSERT_NE(threadTimer, 0u);
    int windowTicks = 0;
    MSG msg;
    // The loop runs until each timer has fired at least twice. DispatchMessageW is what calls
    // OnTick.
    while ((windowTicks < 2 || ticks.size() < 2) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == h) {
            EXPECT_EQ(msg.wParam, 42u);
            ++windowTicks;
        }
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(ticks[0], threadTimer);
    EXPECT_TRUE(KillTimer(h, 42));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    // A second kill fails because the timer is already gone.
    EXPECT_FALSE(KillTimer(h, 42));
    // With no timers left nothing more arrives.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, QS_TIMER), WAIT_TIMEOUT);
    DestroyWindow(h);
}

TEST_F(MessagesTest, MessageWaitKeepsTheThreadsWindowsAnswering) {
    // It is static so the captureless lambda can use it and convert, through unary +, to a plain
    // WNDPROC.
    static std::atomic<int> s_handled{0};
    auto proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 7) return ++s_handled;
        return DefWindowProcW(h, m, w, l);
    };
    HWND h = MakeWindow(+proc);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            SendMessageW(h, WM_USER + 7, 0, 0);  // would hang without pumping
        SetEvent(done);
    });
    int wakes = 0;
    for (;;) {
        // The wait returns WAIT_OBJECT_0 once done is set and WAIT_OBJECT_0 + 1 when input, such
        // as the worker's sends, is waiting. Each wake pumps so the blocked send gets answered.
        DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, 30000, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        ASSERT_EQ(r, WAIT_OBJECT_0 + 1);
        ++wakes;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    worker.join();
    EXPECT_EQ(s_handled.load(), 3);
    EXPECT_GE(wakes, 1);
    CloseHandle(done);
    DestroyWindow(h);
}

// ---- A second process ----

uint32_t Hash(const void* data, size_t size) {
    // Hashes byte by byte: xor the byte in, then multiply, wrapping modulo 2^32. The peer test
    // expects the peer's WM_COPYDATA answer to equal this value for the bytes sent.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(data)[i];
        hash *= 16777619u;
    }
    return hash;
}

// Points at a string local to the peer test while it runs; Receiver writes into it.
std::wstring* g_copied = nullptr;
std::atomic<WPARAM> g_postedBack{0};

LRESULT CALLBACK Receiver(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        auto* copy = reinterpret_cast<COPYDATASTRUCT*>(l);
        // cbData counts bytes, so dividing by sizeof(wchar_t) gives the character count. The data
        // is not treated as NUL-terminated.
        g_copied->assign(static_cast<const wchar_t*>(copy->lpData), copy->cbData / sizeof(wchar_t));
        return 1;
    }
    // Atomic because it is read in the waiting loop's condition; it becomes nonzero only when the
    // peer's post is dispatched here.
    if (m == WM_APP + 2) g_postedBack = w;
    return DefWindowProcW(h, m, w, l);
}

class PeerTest : public testsupport::StandinTest {
protected:
    // The quoted path is the command line, so spaces in it survive. The caller closes both
    // returned handles.
    PROCESS_INFORMATION StartPeer() {
        std::wstring path = win32::ToWindowsPath(testsupport::HelperPath("window_peer"));
        std::wstring command = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &info));
        return info;
    }
    // Waits (as a guard only) for the peer's window to appear and be shown:
    // the peer publishes it at creation and again when it shows it.
    static HWND WaitForPeerWindow() {
        // This polls up to 2000 x 10 ms = 20 s. The class is searched as "peerwindowclass" while
        // GetClassNameW reports "PeerWindowClass", so the lookup must ignore case.
        for (int i = 0; i < 2000; ++i) {
            HWND h = FindWindowW(L"peerwindowclass", L"PEER 窗口");
            if (h && IsWindowVisible(h)) return h;
            Sleep(10);
        }
        return nullptr;
    }
};

TEST_F(PeerTest, WindowsOfAnotherProcessAreFoundAndAnswerMessages) {
    PROCESS_INFORMATION peer = StartPeer();
    HWND remote = WaitForPeerWindow();
    ASSERT_NE(remote, nullptr);
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_EQ(pid, peer.dwProcessId);
    EXPECT_TRUE(IsWindowVisible(remote));
    wchar_t buffer[64];
    // 15 is the length of "PeerWindowClass".
    EXPECT_EQ(GetClassNameW(remote, buffer, 64), 15);
    EXPECT_STREQ(buffer, L"PeerWindowClass");
    // With a size of 5, WM_GETTEXT copies at most 4 characters plus a NUL and returns 4.
    EXPECT_EQ(SendMessageW(remote, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(buffer)), 4);
    EXPECT_STREQ(buffer, L"Peer");  // within the given size
    HWND button = FindWindowExW(remote, nullptr, L"BUTTON", L"确定");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(IsChild(remote, button));

    // WM_COPYDATA carries exactly cbData bytes, though the buffer goes on.
    std::wstring text = L"中文数据 and more that is not sent";
    // cbData covers 8 bytes, the first four characters. The answer must equal Hash of exactly
    // those 8 bytes.
    COPYDATASTRUCT copy{1, static_cast<DWORD>(4 * sizeof(wchar_t)), text.data()};
    EXPECT_EQ(static_cast<uint32_t>(
                  SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy))),
              Hash(text.data(), 4 * sizeof(wchar_t)));

    // A private message answered with a value, while the peer sends back.
    std::wstring copied;
    g_copied = &copied;
    HWND local = MakeWindow(Receiver, L"local receiver");
    DWORD_PTR answer = 0;
    // The test expects the answer 42 for 41 and expects copied to hold the peer's text afterwards.
    // So the peer sends WM_COPYDATA to the window passed in wParam before it answers. The main
    // thread runs Receiver for that send while it waits here.
    EXPECT_TRUE(SendMessageTimeoutW(remote, 25601, reinterpret_cast<WPARAM>(local), 41,
                                    SMTO_ABORTIFHUNG, 20000, &answer));
    EXPECT_EQ(answer, 42u);
    EXPECT_EQ(copied, L"来自对端");

    // Posted both ways.
    EXPECT_TRUE(PostMessageW(remote, WM_APP + 1, 10, reinterpret_cast<LPARAM>(local)));
    // The peer posts WM_APP + 2 back to local, carrying 11 for the 10 sent. The loop pumps until
    // Receiver records it.
    MSG msg;
    while (g_postedBack.load() == 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    EXPECT_EQ(g_postedBack.load(), 11u);

    // Closing the window must end the peer with exit code 0 and leave no window behind.
    EXPECT_TRUE(PostMessageW(remote, WM_CLOSE, 0, 0));
    ASSERT_EQ(WaitForSingleObject(peer.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(peer.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(remote));
    CloseHandle(peer.hProcess);
    CloseHandle(peer.hThread);
    DestroyWindow(local);
}

TEST_F(PeerTest, AKilledPeerLeavesNoWindows) {
    PROCESS_INFORMATION peer = StartPeer();
    HWND remote = WaitForPeerWindow();
    ASSERT_NE(remote, nullptr);
    TerminateProcess(peer.hProcess, 1);
    ASSERT_EQ(WaitForSingleObject(peer.hProcess, 20000), WAIT_OBJECT_0);
    // After the kill the window must be gone by every route: FindWindowW, IsWindow, a send that
    // fails instead of waiting, and enumeration.
    EXPECT_EQ(FindWindowW(L"PeerWindowClass", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(remote));
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutW(remote, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &result), 0);
    // These are statics because the EnumWindows callback is a captureless lambda converted to a
    // function pointer.
    static DWORD s_peerPid;
    static bool s_seen;
    s_peerPid = peer.dwProcessId;
    s_seen = false;
    EnumWindows(
        [](HWND h, LPARAM) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid == s_peerPid) s_seen = true;
            return TRUE;
        },
        0);
    EXPECT_FALSE(s_seen);
    // No file named by the killed peer's pid may remain under Root()/windows.
    std::string stale = Root() + "/windows/" + std::to_string(peer.dwProcessId) + ".win";
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    CloseHandle(peer.hProcess);
    CloseHandle(peer.hThread);
}

}  // namespace
