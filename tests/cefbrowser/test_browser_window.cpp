// Browsers in a real window (skipped without a display): the runtime started
// as the program starts it, the control's forwarders, pipe counters, and,
// with the browser sub-process's renderer, page calls end to end.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "cef_browser_ui.h"
#include "page_call.h"
#include "include/cef_command_line.h"
#include "include/wrapper/cef_closure_task.h"
#include "standin_fixture.h"

namespace {

#ifdef CEFBROWSER_TEST_NO_RENDERER
// In a build without the renderer, RendererAvailable answers false whatever files exist, so every
// test that needs page script skips.
constexpr bool kRendererBuild = false;
#else
constexpr bool kRendererBuild = true;
#endif

// Set once by RuntimeEnvironment::SetUp before the first test. It is true only when InitCef left a
// global command line, and BrowserWindowTest::SetUp skips every test while it is false.
bool g_runtime = false;

// A gtest global environment: it starts the runtime once for the whole test program and quits it
// after the last test, so all tests share one runtime.
class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // With DISPLAY unset or empty, the runtime is never started and g_runtime stays false.
        if (!display || !*display) return;
        CCefBrowserUI::InitCef(GetModuleHandleW(nullptr), L"", L"");
        // The presence of a global command line is taken as the sign that the runtime came up.
        g_runtime = CefCommandLine::GetGlobalCommandLine() != nullptr;
    }
    void TearDown() override {
        // Only a runtime that was started is quit; without a display this does nothing.
        if (g_runtime) CCefBrowserUI::Quit();
    }
};
// Registering during static initialisation makes gtest run SetUp before the first test, and gtest
// owns the object from then on.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

bool RendererAvailable() {
    // Both the build flag and the helper library in TEST_HELPER_DIR are required.
    return kRendererBuild &&
           std::filesystem::exists(std::string(TEST_HELPER_DIR) + "/libKDQvrsWorkCef.so");
}

// The hosting window's slots: records what its browser reports.
class Host : public ISetHandleSolt,
             public DuiLib::ILifeSpanHandleSlot,
             public DuiLib::ILoadHandleSlot,
             public DuiLib::IDisplayHandleSolt {
public:
    // All three getters ignore the name and return this object, so every event the browser reports
    // lands in the same Host.
    DuiLib::ILoadHandleSlot* GetLoadHandleSlot(std::wstring) override { return this; }
    DuiLib::ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring) override { return this; }
    DuiLib::IDisplayHandleSolt* GetDisplayHandleSolt(std::wstring) override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser>) override {
        // Every callback goes through Record, which takes the mutex and wakes WaitFor, because
        // these may arrive off the test thread.
        Record([&] { ++created; });
    }
    void DoClose(CefRefPtr<CefBrowser>) override {
        Record([&] { ++closing; });
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
        // The frame's URL is kept so a test can compare it with the page it asked for.
        Record([&] { loadEnds.push_back(frame->GetURL().ToString()); });
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
        Record([&] { titles.push_back(title.ToString()); });
    }
    // Events the tests do not check are accepted and dropped.
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) override {}
    void OnFaviconURLChange(CefRefPtr<CefBrowser>, const std::vector<CefString>&) override {}
    void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool) override {}
    void OnTooltip(CefRefPtr<CefBrowser>, CefString&) override {}
    void OnStatusMessage(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override {
    }

    // Waits, pumping this thread's messages, until `done` holds. The
    // time-out only guards against hangs and is generous enough for the web
    // process's start on a loaded machine; when it passes, the titles seen
    // go to the test's output.
    template <class Pred>
    bool WaitFor(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        // The lock is held whenever done() runs, so predicates can read the recorded fields
        // directly.
        std::unique_lock lock(mutex);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the browser's state did not come; titles seen "
                              << testing::PrintToString(titles);
                return false;
            }
            // The lock is released while messages are dispatched, so a callback reached through a
            // dispatched message can call Record without deadlocking on this mutex.
            lock.unlock();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            lock.lock();
            // This wakes on a notify from Record or after 20 ms, whichever comes first. The loop
            // then pumps messages again, so the window keeps being served even when nothing is
            // recorded.
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }
    bool WaitForTitle(const std::string& title) {
        // Any title in the history matches, not only the latest, so a later title change cannot
        // hide an earlier match.
        return WaitFor(
            [&] { return std::find(titles.begin(), titles.end(), title) != titles.end(); });
    }

    template <class F>
    void Record(F change) {
        std::lock_guard lock(mutex);
        // After Go(), every event of any kind adds one to heardAfterGone; the change itself is
        // still applied.
        if (gone) ++heardAfterGone;
        change();
        changed.notify_all();
    }
    // The window has gone: whatever its browser still reports is counted.
    void Go() {
        std::lock_guard lock(mutex);
        gone = true;
    }

    // Guards every field below; changed is notified under it.
    std::mutex mutex;
    std::condition_variable changed;
    int created = 0;
    int closing = 0;
    std::vector<std::string> loadEnds;
    std::vector<std::string> titles;
    bool gone = false;
    int heardAfterGone = 0;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class BrowserWindowTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so the base TearDown, which gtest still runs after a skip,
        // always pairs with it.
        StandinTest::SetUp();
        // A skip here leaves window_ null and pages_ empty, and TearDown checks both.
        if (!g_runtime) GTEST_SKIP() << "no display: the browser runtime does not run";
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = L"CefBrowserHostTest";
        // In later tests the class already exists and registering fails; the result is ignored and
        // the existing class is used.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"CefBrowserHostTest", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 480,
                                  360, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
        ShowWindow(window_, SW_SHOW);
        // Pages of the program's own folder may use the bridge.
        pages_ = std::string(TEST_HELPER_DIR) + "/cefbrowser_pages_" + std::to_string(getpid());
        std::filesystem::create_directories(pages_);
    }
    void TearDown() override {
        for (auto& [control, host] : controls_) {
            // This is read before closing. Only a client that held a browser is waited for, so its
            // Host, owned here, outlives that browser's last callback.
            bool held = control->GetCefdDll().GetClient() &&
                        control->GetCefdDll().GetClient()->HoldsBrowser();
            control->CloseCefWindow();
            if (held)
                host->WaitFor([&] { return !control->GetCefdDll().GetClient()->HoldsBrowser(); });
        }
        // Controls and hosts are destroyed together, after their browsers are released.
        controls_.clear();
        if (window_) DestroyWindow(window_);
        // Pages are removed only after every browser that could read them has gone.
        if (!pages_.empty()) std::filesystem::remove_all(pages_);
        StandinTest::TearDown();
    }

    std::string Page(const std::string& folder, const std::string& name, const std::string& html) {
        const std::string path = folder + "/" + name;
        testsupport::WriteFileBytes(path, html);
        return "file://" + path;
    }

    // A control as a window's skin builder makes it, not yet initialised.
    std::pair<CCefBrowserUI*, Host*> Control(const std::string& url) {
        // The Host is passed as a raw pointer; controls_ owns both until TearDown, so the pointer
        // stays valid for the control's whole life.
        auto host = std::make_unique<Host>();
        auto control = std::make_unique<CCefBrowserUI>(window_, host.get());
        control->SetAttribute(L"name", L"browser");
        // With an empty url the control gets no url attribute, which lets tests request a browser
        // without loading a page.
        if (!url.empty()) control->SetAttribute(L"url", CefString(url).ToWString().c_str());
        std::pair<CCefBrowserUI*, Host*> made{control.get(), host.get()};
        controls_.emplace_back(std::move(control), std::move(host));
        return made;
    }

    HWND window_ = nullptr;
    std::string pages_;
    std::vector<std::pair<std::unique_ptr<CCefBrowserUI>, std::unique_ptr<Host>>> controls_;
};

TEST_F(BrowserWindowTest, RuntimeRunsWithTheFifteenSwitchesInOrder) {
    std::vector<CefString> argv;
    CefCommandLine::GetGlobalCommandLine()->GetArgv(argv);
    ASSERT_GE(argv.size(), 15u);
    std::vector<std::string> tail;
    // The last 15 arguments are taken: for an argv of size 20, that is indices 5 to 19.
    for (size_t i = argv.size() - 15; i < argv.size(); ++i) tail.push_back(argv[i].ToString());
    EXPECT_EQ(tail.front(), "--lang=zh-CN");
    // Both --enable-gpu and --disable-gpu are expected, at tail positions 6 and 7, in that order.
    EXPECT_EQ(tail[6], "--enable-gpu");
    EXPECT_EQ(tail[7], "--disable-gpu");
    EXPECT_EQ(tail.back(), "--force-device-scale-factor=1");
}

TEST_F(BrowserWindowTest, ControlForwardsOnlyWhileItsBrowserIsThere) {
    const std::string url =
        Page(pages_, "plain.html", "<html><head><title>plain</title></head></html>");
    auto [control, host] = Control(url);
    // The interface name is matched case-sensitively: "CefBrowser" yields the control, the
    // lowercase spelling does not.
    EXPECT_EQ(control->GetInterface(L"CefBrowser"), control);
    EXPECT_NE(control->GetInterface(L"cefbrowser"), control);
    EXPECT_STREQ(control->GetClass(), L"CefBrowserUI");

    // Before the kit initialises it, every forwarder answers neutrally.
    control->LoadURL(L"about:blank");
    EXPECT_TRUE(control->GetURL().empty());
    EXPECT_FALSE(control->IsLoading());
    EXPECT_FALSE(control->CanGoBack());
    EXPECT_EQ(control->GetHwnd(), nullptr);

    control->DoInit();
    // DoInit only requests the browser; creation is reported asynchronously through
    // OnAfterCreated.
    ASSERT_TRUE(host->WaitFor([&] { return host->created == 1; }));
    // Pages load only where the engine's web process can run the renderer.
    if (RendererAvailable()) {
        // The URL is compared only after a load has ended.
        ASSERT_TRUE(host->WaitFor([&] { return !host->loadEnds.empty(); }));
        EXPECT_EQ(control->GetURL().ToString(), url);
    }
    control->SetPos(RECT{0, 0, 200, 100});
    EXPECT_EQ(control->GetPos().right, 200);
    control->SetVisible(false);
    EXPECT_FALSE(control->IsVisible());
    control->SetVisible(true);

    // The window hears of the closing first; the browser stops being
    // available right after, on the runtime's thread.
    control->CloseCefWindow();
    ASSERT_TRUE(
        host->WaitFor([&] { return host->closing == 1 && !control->GetCefdDll().IsCreated(); }));
    EXPECT_FALSE(control->IsLoading());
    EXPECT_TRUE(control->GetURL().empty());
    // After closing, LoadURL must not bring a browser back.
    control->LoadURL(CefString(url).ToWString());
    EXPECT_FALSE(control->GetCefdDll().IsCreated());
}

TEST_F(BrowserWindowTest, EachBrowserGetsTheNextPipeCounter) {
    // Empty urls load no page, so this test runs even without the renderer.
    auto [first, firstHost] = Control("");
    auto [second, secondHost] = Control("");
    first->DoInit();
    ASSERT_TRUE(firstHost->WaitFor([&] { return firstHost->created == 1; }));
    second->DoInit();
    // Waiting for the first browser before requesting the second fixes their order, so the second
    // counter is expected to be exactly one more than the first.
    ASSERT_TRUE(secondHost->WaitFor([&] { return secondHost->created == 1; }));
    int ids[2], counters[2];
    CCefBrowserUI* controls[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const std::wstring name = controls[i]->GetCefdDll().GetClient()->GetPipeName();
        // The name holds the browser's identifier, then the counter: "\\.\pipe\cef_pipe_7_3_KD"
        // gives id 7 and counter 3.
        ASSERT_EQ(swscanf(name.c_str(), L"\\\\.\\pipe\\cef_pipe_%d_%d_KD", &ids[i], &counters[i]),
                  2);
        EXPECT_EQ(ids[i], controls[i]->GetCefdDll().GetClient()->GetBrowser()->GetIdentifier());
    }
    EXPECT_EQ(counters[1], counters[0] + 1);
}

// The page sets its title to r joined by '|'. The second entry shows onSuccess already ran before
// CallFunction returned. For 'done', the empty reply gives undefined, and got stays 'none' because
// onSuccess is not called. The 1500-unit reply reaches the page as 1023 units, and RegisterRequest
// returns undefined.
constexpr char kBridgePage[] = R"(<html><head><title>start</title></head><body><script>
function call(fn) { return external.CallFunction({module: 'm', fnName: fn, params: ''}); }
var r = [], got = 'none';
r.push(external.CallFunction({module: 'mod', fnName: 'text', params: '{"a":1}',
                              onSuccess: function (t) { got = t; }}));
r.push(got);
got = 'none';
r.push(typeof external.CallFunction({module: 'm', fnName: 'done', params: '',
                                     onSuccess: function (t) { got = t; }}));
r.push(got);
r.push(call('bool'), call('zero'), call('double'), call('long').length, '[' + call('empty') + ']');
r.push(external.CallFunction({module: 'm', fnName: 'nul', params: 'p\u0000q'}).length);
r.push(typeof external.RegisterRequest({fnName: 'other'}));
r.push(hostEcho('text', 5, true, 2.5));
document.title = r.join('|');
</script></body></html>)";

TEST_F(BrowserWindowTest, PageCallsReachTheWindowsFunctionsAndGetTheirReplies) {
    if (!RendererAvailable()) GTEST_SKIP() << "the browser sub-process's renderer is not built";
    auto [control, host] = Control(Page(pages_, "bridge.html", kBridgePage));
    std::mutex seenMutex;
    std::vector<CefRefPtr<CefListValue>> calls, registers;
    // Functions are registered only after the browser has been requested, as windows do.
    control->DoInit();
    // Registered right after the browser was requested, as windows do.
    control->SetFunction("CallFunction", [&](CefRefPtr<CefListValue> args) {
        {
            std::lock_guard lock(seenMutex);
            // A copy is kept, so the record does not depend on the argument object after the call
            // returns. seenMutex guards the lists because the test thread reads them later.
            calls.push_back(args->Copy());
        }
        // Argument 0 is the module, 1 the fnName and 2 the params, as the checks below assert.
        const std::string fn = args->GetString(1).ToString();
        CefRefPtr<CefValue> value = CefValue::Create();
        if (fn == "text") value->SetString("SUSS");
        // An empty CefRefPtr as the reply makes the page see undefined and skips its onSuccess.
        if (fn == "done") return CefRefPtr<CefValue>();
        if (fn == "bool") value->SetBool(true);
        if (fn == "zero") value->SetInt(0);
        if (fn == "double") value->SetDouble(2.5);
        if (fn == "long") value->SetString(std::u16string(1500, u'x'));
        if (fn == "empty") value->SetString("");
        // The parameter text and the reply both hold U+0000: 3 + 2 units.
        if (fn == "nul")
            value->SetString(args->GetString(2).ToString16() + std::u16string(u"\0!", 2));
        return value;
    });
    control->SetFunction("RegisterRequest", [&](CefRefPtr<CefListValue> args) {
        std::lock_guard lock(seenMutex);
        registers.push_back(args->Copy());
        return CefRefPtr<CefValue>();
    });
    control->SetFunction("hostEcho", [](CefRefPtr<CefListValue> args) {
        std::string kinds;
        // These are indexed by the CEF value type: 0 invalid, 1 null, 2 bool, 3 int, 4 double, 5
        // string.
        const char* names[] = {"?", "null", "bool", "int", "double", "string"};
        for (size_t i = 0; i < args->GetSize(); ++i) {
            int type = args->GetType(i);
            // Types from 6 on, such as binary, dictionary and list, print "?".
            kinds += (i ? "," : "") + std::string(type < 6 ? names[type] : "?");
        }
        CefRefPtr<CefValue> value = CefValue::Create();
        value->SetString(kinds);
        return value;
    });

    EXPECT_TRUE(host->WaitForTitle(
        "SUSS|SUSS|undefined|none|true|0|2.500000|1023|[]|5|undefined|string,int,bool,double"))
        << (host->titles.empty() ? std::string("no title") : host->titles.back());
    {
        std::lock_guard lock(seenMutex);
        ASSERT_FALSE(calls.empty());
        // Only module, fnName and params arrive; the page's onSuccess is not passed on.
        ASSERT_EQ(calls[0]->GetSize(), 3u);
        EXPECT_EQ(calls[0]->GetString(0).ToString(), "mod");
        EXPECT_EQ(calls[0]->GetString(1).ToString(), "text");
        EXPECT_EQ(calls[0]->GetString(2).ToString(), "{\"a\":1}");
        ASSERT_EQ(registers.size(), 1u);
        // RegisterRequest arrives with no arguments, even though the page passed an object.
        EXPECT_EQ(registers[0]->GetSize(), 0u);
    }

    // A name registered after the announcement reaches later pages too.
    control->SetFunction("lateName", [](CefRefPtr<CefListValue>) {
        CefRefPtr<CefValue> value = CefValue::Create();
        value->SetString("late");
        return value;
    });
    // The new page is loaded after lateName was registered; its title shows whether the name
    // reached it.
    control->LoadURL(CefString(Page(pages_, "late.html",
                                    "<html><body><script>document.title = typeof lateName == "
                                    "'function' ? lateName() : 'missing';</script></body></html>"))
                         .ToWString());
    EXPECT_TRUE(host->WaitForTitle("late"));

    // Once the browser starts closing, a call finds no function.
    CefRefPtr<DuiLib::CBrowserClient> client = control->GetCefdDll().GetClient();
    CefRefPtr<CefBrowser> browser = client->GetBrowser();
    ASSERT_TRUE(browser);
    // The runtime's close is driven by hand. closing and IsCreated change at once, without any
    // wait.
    client->DoClose(browser);
    EXPECT_EQ(host->closing, 1);
    EXPECT_FALSE(control->GetCefdDll().IsCreated());
    // The browser and its page still run, and lateName is still defined there. With the client
    // closing, its call is expected to return undefined.
    browser->GetMainFrame()->ExecuteJavaScript("document.title = 'after:' + typeof lateName();", "",
                                               0);
    EXPECT_TRUE(host->WaitForTitle("after:undefined"));
}

TEST_F(BrowserWindowTest, AForeignPageGetsNoFunctions) {
    if (!RendererAvailable()) GTEST_SKIP() << "the browser sub-process's renderer is not built";
    // The page is written under Scratch() rather than pages_, so it lies outside the folder the
    // fixture prepares for bridge pages.
    const std::string foreign = Page(Scratch(), "foreign.html", R"(<html><body><script>
document.title = 'foreign:' + ((window.external && window.external.CallFunction) ? 'bound' : 'none') +
                 ',' + typeof window.hostEcho;
</script></body></html>)");
    auto [control, host] = Control(foreign);
    control->DoInit();
    bool ran = false;
    control->SetFunction("CallFunction", [&](CefRefPtr<CefListValue>) {
        ran = true;
        return CefRefPtr<CefValue>();
    });
    control->SetFunction("hostEcho", [&](CefRefPtr<CefListValue>) {
        ran = true;
        return CefRefPtr<CefValue>();
    });
    EXPECT_TRUE(host->WaitForTitle("foreign:none,undefined"))
        << (host->titles.empty() ? std::string("no title") : host->titles.back());
    // A call that still arrives from that page is refused by the host.
    CefRefPtr<DuiLib::CBrowserClient> client = control->GetCefdDll().GetClient();
    CefRefPtr<CefBrowser> browser = client->GetBrowser();
    ASSERT_TRUE(browser);
    // A CallFunction message from the renderer is declined, and neither registered function runs.
    EXPECT_FALSE(client->OnProcessMessageReceived(browser, PID_RENDERER,
                                                  CefProcessMessage::Create("CallFunction")));
    EXPECT_FALSE(ran);
}

}  // namespace

namespace {

// A page function called from the program: nothing happens before the
// browser exists; afterwards the page receives the JSON argument intact.
TEST_F(BrowserWindowTest, CallPageFunctionRunsInThePageOnceTheBrowserExists) {
    const std::string url = Page(pages_, "api.html",
                                 "<html><head><title>start</title></head><body><script>"
                                 "var api = {about: function(d) { document.title = 'about:' + "
                                 "d.v + ':' + d.s; }};</script></body></html>");
    auto [control, host] = Control(url);
    // Before DoInit, and with a null control, CallPageFunction returns an empty string. The check
    // below, that "about:0:x" never appears, shows the early call was not kept for later.
    EXPECT_EQ(CallPageFunction(control, L"api.about", L"%s", L"{\"v\":0,\"s\":\"x\"}"), L"");
    EXPECT_EQ(CallPageFunction(nullptr, L"api.about", L"%s", L"{}"), L"");
    if (!RendererAvailable()) GTEST_SKIP() << "pages load only with the renderer";

    control->DoInit();
    ASSERT_TRUE(host->WaitFor([&] { return !host->loadEnds.empty(); }));
    // The argument as a JSON writer makes it: a quote inside a text stays
    // inside that text.
    CallPageFunction(control, L"api.about", L"%1$s", L"{\"v\":1,\"s\":\"a\\\"b\"}");
    EXPECT_TRUE(host->WaitForTitle("about:1:a\"b"));
    EXPECT_EQ(std::count(host->titles.begin(), host->titles.end(), "about:0:x"), 0);
}

// A window that goes while its browser lags behind (the runtime's thread
// busy past the bound of the close's wait) hears nothing more from that
// browser, and the browser still goes: asked for and not yet created, or
// created with a load and its close queued behind the busy thread.
TEST_F(BrowserWindowTest, AHostThatGoesWhileItsBrowserLagsHearsNothingMore) {
    const std::string url =
        Page(pages_, "lag.html", "<html><head><title>lag</title></head></html>");
    // The case where the browser was only asked for comes first, then the case where it was
    // already created.
    for (const bool created : {false, true}) {
        SCOPED_TRACE(created ? "created, a load queued" : "not created yet");
        auto [control, host] = Control(url);
        if (created) {
            control->DoInit();
            ASSERT_TRUE(host->WaitFor([&] { return host->created == 1; }));
        }
        // The runtime's thread stays busy until the host has gone (or the
        // test ends); the task's own bound only guards against a hang.
        HANDLE busy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The shared_ptr's deleter runs on reset or at scope exit, including after a failed
        // ASSERT. It frees the busy task and closes the busy handle.
        std::shared_ptr<void> releaseAtEnd(nullptr, [release, busy](void*) {
            SetEvent(release);
            CloseHandle(busy);
        });
        // The task signals busy and then blocks the runtime's UI thread until release is set or
        // 150 s pass. It closes release itself, so the handle lives as long as the task uses it.
        ASSERT_TRUE(CefPostTask(TID_UI, base::Closure([busy, release] {
                                    SetEvent(busy);
                                    WaitForSingleObject(release, 150000);
                                    CloseHandle(release);
                                })));
        // Only once the UI thread is known to be occupied does the test queue its load or browser
        // request behind it.
        ASSERT_EQ(WaitForSingleObject(busy, 150000), WAIT_OBJECT_0);
        if (created)
            control->LoadURL(CefString(url).ToWString());
        else
            control->DoInit();

        CefRefPtr<DuiLib::CBrowserClient> client = control->GetCefdDll().GetClient();
        // The 50 ms bound on the close's wait passes while the UI thread is blocked, so the wait
        // is expected to report failure.
        EXPECT_FALSE(control->CloseCefWindowAndWait(50));
        // The host is marked gone before the UI thread is freed, so every later event is counted.
        host->Go();
        releaseAtEnd.reset();
        // Once freed, the browser must finish: it is neither being created nor held.
        EXPECT_TRUE(host->WaitFor([&] { return !client->IsCreating() && !client->HoldsBrowser(); }))
            << "the browser outlived its window";
        std::lock_guard lock(host->mutex);
        // Nothing may have reached the host after Go().
        EXPECT_EQ(host->heardAfterGone, 0);
    }
}

}  // namespace
