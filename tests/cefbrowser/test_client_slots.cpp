// The client handler calls the hosting window's life-span slots without
// holding its own lock: a slot that sends to the window's thread while that
// thread asks the client about its browser must not hang either thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <thread>

#include "browser/browserclient.h"

namespace {

using DuiLib::CBrowserClient;

// A browser without an engine: the client only keeps it, asks its
// identifier and sends it process messages.
class QuietBrowser : public CefBrowser {
public:
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    bool CanGoBack() override { return false; }
    void GoBack() override {}
    bool CanGoForward() override { return false; }
    void GoForward() override {}
    bool IsLoading() override { return true; }
    void Reload() override {}
    void ReloadIgnoreCache() override {}
    void StopLoad() override {}
    int GetIdentifier() override { return 41; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
    size_t GetFrameCount() override { return 0; }
    bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override { return true; }

private:
    IMPLEMENT_REFCOUNTING(QuietBrowser);
};

constexpr UINT kAskClient = WM_APP + 1;  // posted: the window thread queries the client
constexpr UINT kSlotSend = WM_APP + 2;   // sent by the slot from the runtime's thread

// A window on a thread of its own, as the windows that host browsers are.
// When asked, it tells the slot that it is about to query the client and
// then queries it; a message sent to it is answered with 1.
class WindowThread {
public:
    explicit WindowThread(std::function<void()> query) : query_(std::move(query)) {
        asking_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_, INFINITE);
    }
    ~WindowThread() {
        CloseHandle(asking_);
        CloseHandle(ready_);
    }
    HWND hwnd() const { return hwnd_; }
    HANDLE asking() const { return asking_; }
    void Stop() {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    void Abandon() { thread_.detach(); }  // it is stuck; the test has failed

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<WindowThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
            case kAskClient:
                SetEvent(self->asking_);
                self->query_();
                return 0;
            case kSlotSend:
                return 1;
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void Run() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowThread::Proc;
        wc.lpszClassName = L"ClientSlotsHost";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, L"ClientSlotsHost", L"host", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetEvent(ready_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    std::function<void()> query_;
    HANDLE asking_ = nullptr;
    HANDLE ready_ = nullptr;
    HWND hwnd_ = nullptr;
    std::thread thread_;
};

// A life-span slot that, once armed, has the window thread query the client
// and then sends to that thread, as a window that hands the event to its
// own thread does.
class SendingSlot : public DuiLib::ILifeSpanHandleSlot {
public:
    void OnAfterCreated(CefRefPtr<CefBrowser>) override { Deliver(); }
    void DoClose(CefRefPtr<CefBrowser>) override { Deliver(); }
    WindowThread* window = nullptr;  // null: not armed
    LRESULT answer = 0;

private:
    void Deliver() {
        if (!window) return;
        PostMessageW(window->hwnd(), kAskClient, 0, 0);
        WaitForSingleObject(window->asking(), INFINITE);
        answer = SendMessageW(window->hwnd(), kSlotSend, 0, 0);
    }
};

// A client whose browser was requested with a life-span slot.
class SlottedClient : public CBrowserClient {
public:
    explicit SlottedClient(DuiLib::ILifeSpanHandleSlot* slot) { life_span_slot_ = slot; }
};

TEST(BrowserClientSlots, ASlotThatSendsToAWindowAskingTheClientDoesNotHang) {
    struct Case {
        const char* event;
        bool closing;  // DoClose, else the first OnAfterCreated
        std::function<void(CBrowserClient*)> query;
    } cases[] = {
        {"created, window asks IsLoading", false,
         [](CBrowserClient* client) {
             CefRefPtr<CefBrowser> browser = client->GetBrowser();
             if (browser) browser->IsLoading();
         }},
        {"closing, window asks IsBrowserAvailable", true,
         [](CBrowserClient* client) { client->IsBrowserAvailable(); }},
        {"closing, window asks for the pipe name", true,
         [](CBrowserClient* client) { client->GetPipeName(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // On a hang both threads keep what they use: nothing they hold is
        // freed then.
        auto* slot = new SendingSlot;
        CefRefPtr<CBrowserClient> client = new SlottedClient(slot);
        CefRefPtr<CefBrowser> browser = new QuietBrowser;
        if (c.closing) client->OnAfterCreated(browser);

        auto* window = new WindowThread([client, query = c.query] { query(client.get()); });
        slot->window = window;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The runtime's UI thread reports the event; the wait below only
        // keeps a hang from stopping the test program.
        std::thread runtime([client, browser, closing = c.closing, done] {
            if (closing)
                client->DoClose(browser);
            else
                client->OnAfterCreated(browser);
            SetEvent(done);
        });
        const bool finished = WaitForSingleObject(done, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(finished) << "the slot's send and the window's query wait for each other";
        if (!finished) {
            runtime.detach();
            window->Abandon();
            continue;
        }
        runtime.join();
        EXPECT_EQ(slot->answer, 1);
        window->Stop();
        delete window;
        delete slot;
        CloseHandle(done);
    }
}

}  // namespace
