// Browsers in a real host window: loading local and served pages, page
// calls into the host and messages back, a page call that waits in a pipe
// read while the host answers, a page call that must not overtake the
// engine's events of its page, request headers, certificates, identifiers,
// the web process's name, a web process that ends before its page has
// loaded, what a closed browser leaves behind, and the runtime's command
// line and tasks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_layer.h"
#include "include/cef_request.h"
#include "include/wrapper/cef_closure_task.h"
#include "held_port.h"
#include "local_service.h"
#include "standin_fixture.h"
#include "wait_for_state.h"

namespace {

#ifdef CEF_TEST_NO_RENDERER
constexpr bool kRenderer = false;
#else
constexpr bool kRenderer = true;
#endif

// The switches the test application appends, as the argv shows them.
const std::pair<const char*, const char*> kSwitches[] = {{"--lang", "zh-CN"},
                                                         {"no-proxy-server", nullptr},
                                                         {"disable-gpu", nullptr},
                                                         {"--renderer-process-limit", "1"},
                                                         {"--force-device-scale-factor", "1"}};

class TestApp : public CefApp {
public:
    void OnBeforeCommandLineProcessing(const CefString& type,
                                       CefRefPtr<CefCommandLine> line) override {
        if (!type.empty()) return;
        for (auto& [name, value] : kSwitches) {
            if (value)
                line->AppendSwitchWithValue(name, value);
            else
                line->AppendSwitch(name);
        }
    }
    IMPLEMENT_REFCOUNTING(TestApp);
};

int g_browsersCreated = 0;  // identifiers count from 1 in each process

// The runtime starts with the first browser test of the process and ends
// with the process's tests.
bool g_runtimeStarted = false;
bool StartRuntime() {
    static const bool running = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        CefSettings settings;
        settings.no_sandbox = 1;
        settings.multi_threaded_message_loop = 1;
        settings.locale = "zh-CN";
        settings.browser_subprocess_path =
            kRenderer ? CEF_TEST_SUBPROCESS : "/nonexistent/KDQvrsWorkCef.exe";
        g_runtimeStarted =
            CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, new TestApp, nullptr);
        return g_runtimeStarted;
    }();
    return running;
}

class RuntimeEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_runtimeStarted) CefShutdown();
    }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// Records what the runtime reports, for the test thread to wait on.
class Recorder : public CefClient,
                 public CefLifeSpanHandler,
                 public CefLoadHandler,
                 public CefDisplayHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        Record([&] { browser_ = browser; });
    }
    bool DoClose(CefRefPtr<CefBrowser>) override {
        Record([&] { events_.push_back("DoClose"); });
        return true;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        Record([&] {
            events_.push_back("OnBeforeClose");
            browser_ = nullptr;
        });
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        Record([&] { loadEnds_.emplace_back(frame->GetURL().ToString(), status); });
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        Record([&] { errors_.emplace_back(url.ToString(), code); });
    }
    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                       const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                       CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {
        Record([&] { popups_.push_back(url.ToString()); });
        return true;
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
        Record([&] { titles_.push_back(title.ToString()); });
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        const bool onUi = CefCurrentlyOn(TID_UI);
        if (onMessage_) onMessage_(browser, message);
        Record([&] {
            EXPECT_EQ(source, PID_RENDERER);
            messages_.push_back(message);
            messagesOnUi_ = messagesOnUi_ && onUi;
        });
        return true;
    }

    // Called on the display thread for every message, before it is recorded.
    std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefProcessMessage>)> onMessage_;

    std::mutex mutex_;
    std::condition_variable changed_;
    CefRefPtr<CefBrowser> browser_;
    std::vector<std::string> events_;
    std::vector<std::pair<std::string, int>> loadEnds_;
    std::vector<std::pair<std::string, int>> errors_;
    std::vector<std::string> titles_;
    std::vector<std::string> popups_;
    std::vector<CefRefPtr<CefProcessMessage>> messages_;
    bool messagesOnUi_ = true;

private:
    template <class F>
    void Record(F change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    IMPLEMENT_REFCOUNTING(Recorder);
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

template <class Base>
class BrowserFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!StartRuntime()) GTEST_SKIP() << "no display: the browser runtime does not run";
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = L"CefTestHost";
        RegisterClassW(&wc);
        host_ = CreateWindowExW(0, L"CefTestHost", L"browser host", WS_OVERLAPPEDWINDOW, 0, 0, 480,
                                360, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host_);
        ShowWindow(host_, SW_SHOW);
    }
    void TearDown() override {
        for (auto& recorder : recorders_) {
            CefRefPtr<CefBrowser> browser;
            {
                std::lock_guard lock(recorder->mutex_);
                browser = recorder->browser_;
            }
            if (browser) {
                browser->GetHost()->CloseBrowser(true);
                WaitFor(*recorder, [&] { return !recorder->browser_; });
            }
        }
        recorders_.clear();
        if (host_) DestroyWindow(host_);
        Base::TearDown();
    }

    // A browser in the host window, created from this (the window's) thread.
    CefRefPtr<Recorder> Open(const std::string& url) {
        CefRefPtr<Recorder> recorder = new Recorder;
        recorders_.push_back(recorder);
        CefWindowInfo info;
        info.SetAsChild(host_, RECT{0, 0, 480, 360});
        EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, recorder.get(), url, CefBrowserSettings(),
                                                  nullptr));
        EXPECT_TRUE(WaitFor(*recorder, [&] { return recorder->browser_ != nullptr; }));
        ++g_browsersCreated;
        return recorder;
    }

    // Waits (pumping this thread's messages) until `done` holds under the
    // recorder's lock. The time-out only guards against hangs and is
    // generous enough for the web process's start on a loaded machine; when
    // it passes, what the browser reported goes to the test's output.
    template <class Pred>
    bool WaitFor(Recorder& recorder, Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        std::unique_lock lock(recorder.mutex_);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the browser's state did not come; events "
                              << testing::PrintToString(recorder.events_) << ", titles "
                              << testing::PrintToString(recorder.titles_) << ", load ends "
                              << testing::PrintToString(recorder.loadEnds_) << ", errors "
                              << testing::PrintToString(recorder.errors_);
                return false;
            }
            lock.unlock();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            lock.lock();
            recorder.changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }

    bool WaitForTitle(Recorder& r, const std::string& title) {
        return WaitFor(r, [&] {
            return std::find(r.titles_.begin(), r.titles_.end(), title) != r.titles_.end();
        });
    }

    std::string Page(const std::string& name, const std::string& html) {
        const std::string path = this->Scratch() + "/" + name;
        testsupport::WriteFileBytes(path, html);
        return "file://" + path;
    }

    HWND host_ = nullptr;
    std::vector<CefRefPtr<Recorder>> recorders_;
};

using CefBrowserTest = BrowserFixture<testsupport::StandinTest>;
using CefServedBrowserTest = BrowserFixture<testsupport::LocalServiceTest>;

constexpr char kBridgePage[] =
    "<html><head><title>start</title></head><body><script>"
    "document.title = hostCall('text', 5, true, 2.5);"
    "</script></body></html>";

// The first browser of a process shows its page without the engine trying
// OpenGL: nothing about hardware acceleration reaches the error output.
TEST_F(CefBrowserTest, FirstBrowserPrintsNoGraphicsWarning) {
    // The suite's cases share one process: this case is defined first so
    // that it runs first.
    ASSERT_EQ(g_browsersCreated, 0) << "not the process's first browser";
    const std::string log = Scratch() + "/stderr.txt";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    CefRefPtr<Recorder> r =
        Open(Page("first.html", "<html><head><title>First</title></head></html>"));
    const bool titled = WaitForTitle(*r, "First");
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_TRUE(titled);
    const std::string printed = testsupport::ReadFileBytes(log);
    EXPECT_EQ(printed.find("hardware acceleration"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("GL"), std::string::npos) << printed;
}

TEST_F(CefBrowserTest, LoadsALocalPage) {
    const std::string url = Page("local.html", "<html><head><title>Local</title></head></html>");
    CefRefPtr<Recorder> r = Open(url);
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->loadEnds_.empty(); }));
    EXPECT_TRUE(WaitForTitle(*r, "Local"));
    std::lock_guard lock(r->mutex_);
    EXPECT_EQ(r->loadEnds_.size(), 1u);  // the runtime's own start-up load is not reported
    EXPECT_EQ(r->loadEnds_[0], std::make_pair(url, 200));
    EXPECT_TRUE(r->errors_.empty());
    EXPECT_EQ(r->browser_->GetMainFrame()->GetURL().ToString(), url);
    EXPECT_FALSE(r->browser_->IsLoading());
}

TEST_F(CefBrowserTest, PageCallReachesTheHostWithTypedArguments) {
    if (!kRenderer) GTEST_SKIP() << "no renderer in this build";
    CefRefPtr<Recorder> r = Open(Page("bridge.html", kBridgePage));
    // The renderer classified the arguments in the bridge's order.
    ASSERT_TRUE(WaitForTitle(*r, "string,int,bool,double"));
    std::lock_guard lock(r->mutex_);
    ASSERT_EQ(r->messages_.size(), 1u);
    EXPECT_TRUE(r->messagesOnUi_);
    CefRefPtr<CefProcessMessage> call = r->messages_[0];
    EXPECT_EQ(call->GetName().ToString(), "hostCall");
    CefRefPtr<CefListValue> args = call->GetArgumentList();
    ASSERT_EQ(args->GetSize(), 4u);
    EXPECT_EQ(args->GetType(0), VTYPE_STRING);
    EXPECT_EQ(args->GetString(0).ToString(), "text");
    EXPECT_EQ(args->GetType(1), VTYPE_INT);
    EXPECT_EQ(args->GetInt(1), 5);
    EXPECT_EQ(args->GetType(2), VTYPE_BOOL);
    EXPECT_TRUE(args->GetBool(2));
    EXPECT_EQ(args->GetType(3), VTYPE_DOUBLE);
    EXPECT_EQ(args->GetDouble(3), 2.5);
}

TEST_F(CefBrowserTest, HostMessageReachesTheRendererWithItsTypes) {
    if (!kRenderer) GTEST_SKIP() << "no renderer in this build";
    // Sent at once, before the renderer's page exists: it still arrives.
    CefRefPtr<Recorder> r = Open(Page("bridge.html", kBridgePage));
    CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
    CefRefPtr<CefListValue> args = ping->GetArgumentList();
    args->SetString(0, u"文字");
    args->SetInt(1, 7);
    CefRefPtr<CefListValue> nested = CefListValue::Create();
    nested->SetBool(0, true);
    nested->SetNull(1);
    args->SetList(2, nested);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetDouble("k", 1.5);
    args->SetDictionary(3, dict);
    // A U+0000 inside a text or a key crosses whole, both ways.
    args->SetString(4, std::u16string(u"a\0b", 3));
    dict->SetInt(std::u16string(u"k\0", 2), 1);
    ASSERT_TRUE(r->browser_->SendProcessMessage(PID_RENDERER, ping));
    EXPECT_FALSE(r->browser_->SendProcessMessage(PID_BROWSER, ping));

    CefRefPtr<CefProcessMessage> pong;
    ASSERT_TRUE(WaitFor(*r, [&] {
        for (auto& m : r->messages_)
            if (m->GetName() == "pong") pong = m;
        return pong != nullptr;
    }));
    CefRefPtr<CefListValue> back = pong->GetArgumentList();
    ASSERT_EQ(back->GetSize(), 6u);
    back->Remove(5);
    EXPECT_TRUE(back->IsEqual(args));
    // The renderer ran its start with the "type" switch.
    EXPECT_EQ(pong->GetArgumentList()->GetSize(), 5u);
}

TEST_F(CefBrowserTest, RendererRunsWithTheRendererSwitchUnderTheSubprocessName) {
    if (!kRenderer) GTEST_SKIP() << "no renderer in this build";
    CefRefPtr<Recorder> r = Open(Page("bridge.html", kBridgePage));
    ASSERT_TRUE(WaitForTitle(*r, "string,int,bool,double"));
    r->browser_->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("ping"));
    CefRefPtr<CefProcessMessage> pong;
    ASSERT_TRUE(WaitFor(*r, [&] {
        for (auto& m : r->messages_)
            if (m->GetName() == "pong") pong = m;
        return pong != nullptr;
    }));
    EXPECT_EQ(pong->GetArgumentList()->GetString(0).ToString(), "renderer");

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int named = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            std::wstring(entry.szExeFile) == L"KDQvrsWorkCef.exe")
            ++named;
    }
    CloseHandle(snapshot);
    EXPECT_GE(named, 1);
}

TEST_F(CefBrowserTest, PageCallWaitsInAPipeReadWhileTheHostAnswers) {
    if (!kRenderer) GTEST_SKIP() << "no renderer in this build";
    const std::wstring pipeName = L"\\\\.\\pipe\\cef_test_" + std::to_wstring(getpid());
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1024, 1024,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    OVERLAPPED connect{};
    connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(pipe, &connect);

    CefRefPtr<Recorder> r = new Recorder;
    // The host answers on the display thread while the page's thread waits.
    r->onMessage_ = [pipe](CefRefPtr<CefBrowser>, CefRefPtr<CefProcessMessage> message) {
        if (message->GetName() != "pipeCall") return;
        const std::string reply = "reply:" + message->GetArgumentList()->GetString(0).ToString();
        DWORD written = 0;
        WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
    };
    recorders_.push_back(r);
    CefWindowInfo info;
    info.SetAsChild(host_, RECT{0, 0, 480, 360});
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, r.get(), Page("bridge.html", kBridgePage),
                                              CefBrowserSettings(), nullptr));
    ASSERT_TRUE(WaitFor(*r, [&] { return r->browser_ != nullptr; }));
    ++g_browsersCreated;
    CefRefPtr<CefProcessMessage> name = CefProcessMessage::Create("pipeName");
    name->GetArgumentList()->SetString(0, pipeName);
    r->browser_->SendProcessMessage(PID_RENDERER, name);
    ASSERT_TRUE(WaitForTitle(*r, "string,int,bool,double"));

    // The page shows the reply as JSON, so a U+0000 in it stays visible:
    // the argument reaches the host whole and the reply reaches the page
    // whole.
    const std::pair<const char*, const char*> calls[] = {
        {"first", "got \"reply:first\""},
        {"second", "got \"reply:second\""},
        {"a\\u0000b", "got \"reply:a\\u0000b\""},
    };
    for (auto& [argument, title] : calls) {
        r->browser_->GetMainFrame()->ExecuteJavaScript(
            std::string("document.title = 'got ' + JSON.stringify(pipeCall('") + argument + "'));",
            "", 0);
        EXPECT_TRUE(WaitForTitle(*r, title)) << argument;
    }
    r->browser_->GetHost()->CloseBrowser(true);
    WaitFor(*r, [&] { return !r->browser_; });
    CloseHandle(connect.hEvent);
    CloseHandle(pipe);
}

TEST_F(CefBrowserTest, IdentifiersCountFromOneAndClosingIsReported) {
    CefRefPtr<Recorder> first = Open("");
    CefRefPtr<Recorder> second = Open("");
    EXPECT_EQ(first->browser_->GetIdentifier(), g_browsersCreated - 1);
    EXPECT_EQ(second->browser_->GetIdentifier(), g_browsersCreated);
    EXPECT_FALSE(first->browser_->IsSame(second->browser_));

    first->browser_->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor(*first, [&] { return !first->browser_; }));
    std::lock_guard lock(first->mutex_);
    EXPECT_EQ(first->events_, (std::vector<std::string>{"DoClose", "OnBeforeClose"}));
}

TEST_F(CefBrowserTest, RuntimeKeepsTheApplicationsSwitchesAndRunsTasksOnTheDisplayThread) {
    // The runtime fully up (a page shown) before the checks, as in use.
    CefRefPtr<Recorder> page = Open(Page("local.html", "<html><body>up</body></html>"));
    ASSERT_TRUE(WaitFor(*page, [&] { return !page->loadEnds_.empty(); }));

    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    ASSERT_TRUE(line);
    std::vector<CefString> argv;
    line->GetArgv(argv);
    ASSERT_GE(argv.size(), std::size(kSwitches));
    const size_t start = argv.size() - std::size(kSwitches);
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        std::string name = kSwitches[i].first;
        if (name.rfind("--", 0) != 0) name = "--" + name;
        if (kSwitches[i].second) name += std::string("=") + kSwitches[i].second;
        EXPECT_EQ(argv[start + i].ToString(), name) << i;
    }

    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    EXPECT_FALSE(CefPostTask(TID_IO, base::Closure([] {})));
    CefRefPtr<Recorder> r = new Recorder;
    bool ran = false, onUi = false;
    ASSERT_TRUE(CefPostTask(TID_UI, base::Closure([&] {
                                std::lock_guard lock(r->mutex_);
                                onUi = CefCurrentlyOn(TID_UI);
                                ran = true;
                                r->changed_.notify_all();
                            })));
    ASSERT_TRUE(WaitFor(*r, [&] { return ran; }));
    EXPECT_TRUE(onUi);
}

TEST_F(CefServedBrowserTest, LoadRequestCarriesItsHeaders) {
    CefRefPtr<Recorder> r = Open("");
    const std::string url = Service().Base("pages") + "/user/center.html";
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod("GET");
    CefRequest::HeaderMap headers;
    headers.emplace("Accept", "form-data");
    headers.emplace("access-token", "token-123");
    headers.emplace("vantor-token", "partner-456");
    request->SetHeaderMap(headers);
    r->browser_->GetMainFrame()->LoadRequest(request);
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->loadEnds_.empty() || !r->errors_.empty(); }));
    {
        std::lock_guard lock(r->mutex_);
        ASSERT_EQ(r->loadEnds_.size(), 1u);
        EXPECT_EQ(r->loadEnds_[0], std::make_pair(url, 200));
    }
    Json::Value record = Service().Requests("/user/center.html");
    ASSERT_TRUE(record.isArray());
    ASSERT_EQ(record.size(), 1u);
    std::map<std::string, std::string> seen;
    for (const auto& header : record[0]["headers"]) {
        std::string name = header[0].asString();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        seen[name] = header[1].asString();
    }
    // The engine's own Accept is replaced by the renderer side.
    if (kRenderer) {
        EXPECT_EQ(seen["accept"], "form-data");
    }
    EXPECT_EQ(seen["access-token"], "token-123");
    EXPECT_EQ(seen["vantor-token"], "partner-456");
}

TEST_F(CefServedBrowserTest, HttpsPageLoadsWhenItsAuthorityIsTrusted) {
    CefTrustCertificateAuthorityFile(Service().CaFile());
    CefRefPtr<Recorder> r = Open("");
    const std::string url = Service().Base("pages", "https") + "/user/center.html";
    r->browser_->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->loadEnds_.empty() || !r->errors_.empty(); }));
    std::lock_guard lock(r->mutex_);
    EXPECT_TRUE(r->errors_.empty()) << r->errors_[0].first << " " << r->errors_[0].second;
    ASSERT_EQ(r->loadEnds_.size(), 1u);
    EXPECT_EQ(r->loadEnds_[0], std::make_pair(url, 200));
}

// A page's requests for a new window reach the life-span handler once each,
// with their address, also a script's own that no click started; no pop-up
// browser opens.
TEST_F(CefBrowserTest, PopupRequestsReachTheLifeSpanHandler) {
    const std::string page =
        Page("popups.html",
             "<html><body>"
             "<a id='link' target='_blank' href='http://example.com/a'>a</a>"
             "<button id='open' onclick=\"window.open('http://example.com/b')\">b</button>"
             "<script>setTimeout(function () { window.open('http://example.com/c');"
             " document.title = 'ready'; }, 10)</script></body></html>");
    CefRefPtr<Recorder> r = Open(page);
    ASSERT_TRUE(WaitForTitle(*r, "ready"));
    // The request reaches the browser process on its own way, after or
    // before the title.
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->popups_.empty(); }));
    {
        std::lock_guard lock(r->mutex_);
        ASSERT_EQ(r->popups_.size(), 1u);
        EXPECT_EQ(r->popups_[0], "http://example.com/c");
    }
    const struct {
        const char* script;
        const char* url;
    } cases[] = {{"document.getElementById('link').click()", "http://example.com/a"},
                 {"document.getElementById('open').click()", "http://example.com/b"}};
    for (size_t i = 1; i <= std::size(cases); ++i) {
        SCOPED_TRACE(cases[i - 1].url);
        r->browser_->GetMainFrame()->ExecuteJavaScript(cases[i - 1].script, "", 0);
        ASSERT_TRUE(WaitFor(*r, [&] { return r->popups_.size() == i + 1; })) << r->popups_.size();
        std::lock_guard lock(r->mutex_);
        EXPECT_EQ(r->popups_[i], cases[i - 1].url);
    }
    // Nothing more came, and the page is still the one shown.
    r->browser_->GetMainFrame()->ExecuteJavaScript("document.title='after'", "", 0);
    ASSERT_TRUE(WaitForTitle(*r, "after"));
    std::lock_guard lock(r->mutex_);
    EXPECT_EQ(r->popups_.size(), 3u);
    EXPECT_EQ(r->browser_->GetMainFrame()->GetURL().ToString(), page);
}

// Set once a watched object is finalized. The engine's notice may come
// after the test has ended, so the notice holds the flag too.
using FinalizedFlag = std::shared_ptr<std::atomic<bool>>;

void NoteFinalized(gpointer data, GObject*) {
    auto* flag = static_cast<FinalizedFlag*>(data);
    (*flag)->store(true);
    delete flag;
}

FinalizedFlag WatchFinalized(GObject* object) {
    FinalizedFlag flag = std::make_shared<std::atomic<bool>>(false);
    g_object_weak_ref(object, NoteFinalized, new FinalizedFlag(flag));
    return flag;
}

// Every widget given one of the engine's views as parent, in order
// (display thread writes, the test reads after a display-thread task).
std::vector<FinalizedFlag> g_viewChildren;

gboolean NoteViewChild(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 1) return TRUE;
    auto* child = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
    GtkWidget* parent = child ? gtk_widget_get_parent(child) : nullptr;
    const GType viewBase = g_type_from_name("WebKitWebViewBase");
    if (parent && viewBase && g_type_is_a(G_OBJECT_TYPE(parent), viewBase))
        g_viewChildren.push_back(WatchFinalized(G_OBJECT(child)));
    return TRUE;
}

// The engine's views in and under `widget` (display thread).
void CollectViews(GtkWidget* widget, gpointer out) {
    if (g_type_is_a(G_OBJECT_TYPE(widget), g_type_from_name("WebKitWebView")))
        static_cast<std::vector<GObject*>*>(out)->push_back(G_OBJECT(widget));
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), CollectViews, out);
}

std::vector<GObject*> LiveViews() {
    std::vector<GObject*> views;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        CollectViews(GTK_WIDGET(item->data), &views);
    g_list_free(windows);
    return views;
}

// A closed browser's view is finalized, and so is every widget the engine
// put inside it, with all they built: opening and closing browsers keeps no
// memory per browser. Closed by its host, closed right after a page script
// and a message to the page went out, or gone with its host window.
TEST_F(CefBrowserTest, ClosedBrowsersViewAndItsWidgetsAreFinalized) {
    const struct {
        const char* name;
        bool busy;         // a script and a message go out just before the close
        bool destroyHost;  // the host window is destroyed instead of the browser closed
    } cases[] = {{"closed", false, false},
                 {"closed while busy", true, false},
                 {"host window destroyed", false, true}};
    const std::string page = Page("view.html", "<html><head><title>View</title></head></html>");
    CefRefPtr<Recorder> display = new Recorder;
    // Runs `work` on the display thread and waits for it.
    auto onDisplay = [&](std::function<void()> work) {
        bool done = false;
        EXPECT_TRUE(CefPostTask(TID_UI, base::Closure([&] {
                                    work();
                                    std::lock_guard lock(display->mutex_);
                                    done = true;
                                    display->changed_.notify_all();
                                })));
        return WaitFor(*display, [&] { return done; });
    };
    ASSERT_TRUE(onDisplay([] {
        static const gulong hook = g_signal_add_emission_hook(
            g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, NoteViewChild, nullptr, nullptr);
        (void)hook;
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GObject*> before;
        size_t childrenBefore = 0;
        ASSERT_TRUE(onDisplay([&] {
            before = LiveViews();
            childrenBefore = g_viewChildren.size();
        }));
        HWND host = CreateWindowExW(0, L"CefTestHost", L"browser host", WS_OVERLAPPEDWINDOW, 0, 0,
                                    320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host);
        ShowWindow(host, SW_SHOW);
        CefRefPtr<Recorder> r = new Recorder;
        CefWindowInfo info;
        info.SetAsChild(host, RECT{0, 0, 320, 240});
        ASSERT_TRUE(
            CefBrowserHost::CreateBrowser(info, r.get(), page, CefBrowserSettings(), nullptr));
        ++g_browsersCreated;
        ASSERT_TRUE(WaitForTitle(*r, "View"));

        std::vector<FinalizedFlag> watched;  // the view first, then its widgets
        size_t newViews = 0;
        ASSERT_TRUE(onDisplay([&] {
            for (GObject* view : LiveViews()) {
                if (std::find(before.begin(), before.end(), view) != before.end()) continue;
                ++newViews;
                watched.push_back(WatchFinalized(view));
            }
            watched.insert(watched.end(), g_viewChildren.begin() + childrenBefore,
                           g_viewChildren.end());
        }));
        ASSERT_EQ(newViews, 1u) << "the new browser's view is not the one new view";

        if (c.busy) {
            r->browser_->GetMainFrame()->ExecuteJavaScript("document.title = 'busy'", "", 0);
            r->browser_->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("ping"));
        }
        if (c.destroyHost)
            DestroyWindow(host);
        else
            r->browser_->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(WaitFor(*r, [&] { return !r->browser_; }));
        if (!c.destroyHost) DestroyWindow(host);
        for (size_t i = 0; i < watched.size(); ++i) {
            EXPECT_TRUE(WaitFor(*r, [&] { return watched[i]->load(); }))
                << (i == 0 ? "the closed browser's view" : "a widget inside it")
                << " is still alive (" << watched.size() - 1 << " widgets were put inside)";
        }
    }
}

// This process's web processes; with those that have ended but are not yet
// reaped when asked.
std::vector<pid_t> WebProcesses(bool withEnded = false) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && (withEnded || state != 'Z'))
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// Ends every web process of this test program, also one already ended and
// not yet reaped (so a wait for none left lasts until the engine has reaped
// them). Returns how many it signalled.
int EndWebProcesses() {
    int ended = 0;
    for (const pid_t pid : WebProcesses(true)) ended += kill(pid, SIGKILL) == 0;
    return ended;
}

// A web process that ends loses no load: the browser starts another and the
// page's load still ends, without an error. It ends before its first page
// exists (the renderer ends itself at its start), while the page's request
// waits for its reply, or after the page has loaded (the next page loads,
// sent once the engine has reaped the ended process, or at once, before the
// engine has seen it end).
TEST_F(CefServedBrowserTest, PageLoadEndsWhenItsWebProcessEnds) {
    if (!kRenderer) GTEST_SKIP() << "the renderer ends itself only in the test extension";
    enum class When { BeforeFirstPage, WhileLoading, AfterLoad, AfterLoadAtOnce };
    const std::string marker = "/tmp/cef-test-end-renderer-" + std::to_string(getpid());
    for (const When when :
         {When::BeforeFirstPage, When::WhileLoading, When::AfterLoad, When::AfterLoadAtOnce}) {
        SCOPED_TRACE(when == When::BeforeFirstPage ? "before its first page"
                     : when == When::WhileLoading  ? "while the page loads"
                     : when == When::AfterLoad     ? "after the page loaded"
                                                   : "after the page loaded, next load at once");
        const std::string page =
            when == When::WhileLoading ? "/user/orders.html" : "/user/center.html";
        const std::string url = Service().Base("pages") + page;
        if (when == When::BeforeFirstPage) {
            testsupport::WriteFileBytes(marker, "");
            // The process's first web process starts with the runtime: it
            // ends too, and the browser's own starts with the marker.
            EndWebProcesses();
        }
        if (when == When::WhileLoading) {
            Json::Value slow;
            slow["path"] = page;
            slow["delay"] = 30;  // held until its web process has ended
            ASSERT_TRUE(Service().Script(slow));
        }
        CefRefPtr<Recorder> r = Open(url);
        if (when == When::BeforeFirstPage) {
            ASSERT_TRUE(WaitFor(*r, [&] { return access(marker.c_str(), F_OK) != 0; }))
                << "no renderer started";
        } else if (when == When::WhileLoading) {
            ASSERT_TRUE(WaitFor(*r, [&] { return Service().Requests(page).size() == 1; }));
            ASSERT_GT(EndWebProcesses(), 0);
        }
        const bool ended = WaitFor(*r, [&] { return !r->loadEnds_.empty(); });
        unlink(marker.c_str());
        ASSERT_TRUE(ended) << "requests of the page: " << Service().Requests(page).size();
        std::string expected = url;
        if (when == When::AfterLoad || when == When::AfterLoadAtOnce) {
            ASSERT_GT(EndWebProcesses(), 0);
            if (when == When::AfterLoad) {
                ASSERT_TRUE(WaitFor(*r, [&] { return EndWebProcesses() == 0; }));
            }
            expected = Service().Base("pages") + "/user/orders.html";
            r->browser_->GetMainFrame()->LoadURL(expected);
            ASSERT_TRUE(WaitFor(*r, [&] { return r->loadEnds_.size() == 2; }));
        }
        {
            std::lock_guard lock(r->mutex_);
            EXPECT_EQ(r->loadEnds_.back(), std::make_pair(expected, 200));
            EXPECT_TRUE(r->errors_.empty());
        }
        r->browser_->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(WaitFor(*r, [&] { return !r->browser_; }));
    }
}

// The runtime starts a web process before any browser exists, and the first
// browser's page runs in it, its page calls reaching the host: no second web
// process starts.
TEST_F(CefServedBrowserTest, FirstBrowserRunsItsPageInTheWebProcessStartedWithTheRuntime) {
    if (!kRenderer) GTEST_SKIP() << "without a renderer pages load in the browser's own process";
    if (g_browsersCreated != 0) GTEST_SKIP() << "not the process's first browser";
    std::vector<pid_t> early;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while ((early = WebProcesses()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(early.size(), 1u) << "web processes before the first browser";

    CefRefPtr<Recorder> r = Open(Page("bridge.html", kBridgePage));
    ASSERT_TRUE(WaitForTitle(*r, "string,int,bool,double"));
    {
        std::lock_guard lock(r->mutex_);
        ASSERT_EQ(r->messages_.size(), 1u);
        EXPECT_EQ(r->messages_[0]->GetName().ToString(), "hostCall");
    }
    EXPECT_EQ(WebProcesses(), early);
}

constexpr char kErrorPage[] = "data:text/html,chromewebdata";

// The load ends seen so far that are the error page.
int ErrorPageEnds(Recorder& r) {
    int count = 0;
    for (const auto& end : r.loadEnds_) count += end.first == kErrorPage;
    return count;
}

TEST_F(CefServedBrowserTest, HttpsPageWithAnUntrustedCertificateFails) {
    // The suite's cases share the service and this process's engine, which
    // may have trusted the service's authority in an earlier case: a service
    // started anew has an authority (and ports) of its own.
    ASSERT_TRUE(Service().Start()) << Service().Error();
    CefTrustCertificateAuthorityFile("");
    CefRefPtr<Recorder> r = Open("");
    const std::string url = Service().Base("pages", "https") + "/user/center.html";
    r->browser_->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->loadEnds_.empty(); }));
    // Let a late load end show itself before looking.
    WaitFor(*r, [&] { return !r->browser_->IsLoading(); });
    std::lock_guard lock(r->mutex_);
    ASSERT_EQ(r->errors_.size(), 1u) << r->loadEnds_.size();
    EXPECT_EQ(r->errors_[0], std::make_pair(url, static_cast<int>(ERR_CERT_AUTHORITY_INVALID)));
    ASSERT_EQ(r->loadEnds_.size(), 1u);
    EXPECT_EQ(r->loadEnds_[0].first, kErrorPage);
}

// A secure page is loaded again once its certificate is allowed by the extra
// authority; when that attempt fails too (the connection dropped), the load
// ends there: its error, then the error page, and the browser stops loading.
TEST_F(CefServedBrowserTest, SecurePageFailingAfterItsCertificateWasAllowedEndsOnTheErrorPage) {
    // An authority of its own, which this process's engine has not allowed.
    ASSERT_TRUE(Service().Start()) << Service().Error();
    CefTrustCertificateAuthorityFile(Service().CaFile());
    Json::Value drop;
    drop["path"] = "/user/center.html";
    drop["drop"] = true;
    ASSERT_TRUE(Service().Script(drop));
    CefRefPtr<Recorder> r = Open("");
    const std::string url = Service().Base("pages", "https") + "/user/center.html";
    r->browser_->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(WaitFor(*r, [&] { return ErrorPageEnds(*r) == 1 && !r->browser_->IsLoading(); }))
        << r->errors_.size() << " errors, " << r->loadEnds_.size() << " load ends, loading "
        << r->browser_->IsLoading();
    std::lock_guard lock(r->mutex_);
    EXPECT_EQ(Service().Requests("/user/center.html").size(), 1u);
    ASSERT_EQ(r->errors_.size(), 1u);
    EXPECT_EQ(r->errors_[0].first, url);
    ASSERT_EQ(r->loadEnds_.size(), 1u);
    EXPECT_EQ(r->browser_->GetMainFrame()->GetURL().ToString(), kErrorPage);
}

// A failed load leaves the error page: its error first, then its end, with
// the page's address; each later failure does the same, and a good load
// replaces it.
TEST_F(CefServedBrowserTest, FailedLoadEndsOnTheErrorPage) {
    CefRefPtr<Recorder> r = Open("");
    Json::Value refuse;
    refuse["path"] = "/user/center.html";
    refuse["drop"] = true;
    refuse["count"] = 2;
    ASSERT_TRUE(Service().Script(refuse));
    const std::string dropped = Service().Base("pages") + "/user/center.html";
    const testsupport::HeldPort closed;
    ASSERT_NE(closed.Port(), 0);
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(closed.Port()) + "/user/center.html";
    const struct {
        std::string url;
        int code;
    } failures[] = {{refused, ERR_CONNECTION_REFUSED}, {dropped, 0}, {dropped, 0}};
    for (size_t i = 0; i < std::size(failures); ++i) {
        SCOPED_TRACE(failures[i].url);
        r->browser_->GetMainFrame()->LoadURL(failures[i].url);
        ASSERT_TRUE(WaitFor(*r, [&] { return ErrorPageEnds(*r) == int(i) + 1; }))
            << r->errors_.size() << " errors, " << r->loadEnds_.size() << " load ends, last "
            << (r->loadEnds_.empty() ? "" : r->loadEnds_.back().first);
        std::lock_guard lock(r->mutex_);
        ASSERT_EQ(r->errors_.size(), i + 1);
        EXPECT_EQ(r->errors_[i].first, failures[i].url);
        if (failures[i].code) {
            EXPECT_EQ(r->errors_[i].second, failures[i].code);
        }
        EXPECT_EQ(r->loadEnds_.size(), i + 1);
        EXPECT_EQ(r->browser_->GetMainFrame()->GetURL().ToString(), kErrorPage);
    }
    // The error page reloads the address that failed, which now loads.
    r->browser_->Reload();
    ASSERT_TRUE(WaitFor(*r, [&] { return r->loadEnds_.size() == 4; }));
    std::lock_guard lock(r->mutex_);
    EXPECT_EQ(r->loadEnds_[3], std::make_pair(dropped, 200));
    EXPECT_EQ(r->errors_.size(), 3u);
}

// A load given up for a newer one is no failure: no error page.
TEST_F(CefServedBrowserTest, LoadReplacedByAnotherShowsNoErrorPage) {
    CefRefPtr<Recorder> r = Open("");
    Json::Value slow;
    slow["path"] = "/user/orders.html";
    slow["delay"] = 30;
    ASSERT_TRUE(Service().Script(slow));
    r->browser_->GetMainFrame()->LoadURL(Service().Base("pages") + "/user/orders.html");
    ASSERT_TRUE(WaitFor(*r, [&] { return Service().Requests("/user/orders.html").size() == 1; }));
    const std::string next = Service().Base("pages") + "/user/center.html";
    r->browser_->GetMainFrame()->LoadURL(next);
    ASSERT_TRUE(WaitFor(*r, [&] { return !r->loadEnds_.empty(); }));
    WaitFor(*r, [&] { return !r->browser_->IsLoading(); });
    std::lock_guard lock(r->mutex_);
    ASSERT_EQ(r->loadEnds_.size(), 1u);
    EXPECT_EQ(r->loadEnds_[0], std::make_pair(next, 200));
    for (const auto& error : r->errors_) EXPECT_EQ(error.second, static_cast<int>(ERR_ABORTED));
}

// Watches one page's load from the display thread: once the engine has let
// the page's response through, the display thread is held until the page
// has reached the service at `marker` (so everything the page does before
// that waits for the display thread); the engine's commit of the page is
// noted as the display thread sees it.
struct PageLoadWatch {
    std::string pagePath, marker;
    testsupport::LocalService* service = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<int> outcome{0};  // 1: the page reached the marker, 2: it never did
    std::atomic<bool> committed{false};
    std::atomic<bool> endWebProcess{
        false};  // the page's process is killed before the display goes on
};
PageLoadWatch g_watch;

bool ViewUriEndsWith(GObject* object, const char* property, const std::string& end) {
    gchar* uri = nullptr;
    g_object_get(object, property, &uri, nullptr);
    const bool ends = uri && g_str_has_suffix(uri, end.c_str());
    g_free(uri);
    return ends;
}

gboolean HoldDisplayUntilMarker(gpointer) {
    constexpr std::chrono::seconds kBound(60);
    if (!testsupport::WaitForState(
            [] { return !g_watch.service->Requests(g_watch.marker).empty(); }, kBound)) {
        g_watch.outcome = 2;
        return G_SOURCE_REMOVE;
    }
    if (g_watch.endWebProcess) {
        EndWebProcesses();
        testsupport::WaitForState([] { return WebProcesses().empty(); }, kBound);
    }
    g_watch.outcome = 1;
    return G_SOURCE_REMOVE;
}

// "decide-policy" (view, decision, type): the engine goes on with a
// response as soon as the emission of its decision is over.
gboolean OnPolicyDecision(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    constexpr int kResponse = 2;
    if (count < 3 || g_value_get_enum(&params[2]) != kResponse || !g_watch.armed) return TRUE;
    GObject* request = nullptr;
    g_object_get(g_value_get_object(&params[1]), "request", &request, nullptr);
    const bool ours = request && ViewUriEndsWith(request, "uri", g_watch.pagePath);
    if (request) g_object_unref(request);
    if (!ours) return TRUE;
    g_watch.armed = false;
    g_idle_add_full(G_PRIORITY_HIGH, HoldDisplayUntilMarker, nullptr, nullptr);
    return TRUE;
}

// "load-changed" (view, event).
gboolean OnViewLoadChanged(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    constexpr int kCommitted = 2;
    if (count >= 2 && g_value_get_enum(&params[1]) == kCommitted &&
        ViewUriEndsWith(G_OBJECT(g_value_get_object(&params[0])), "uri", g_watch.pagePath))
        g_watch.committed = true;
    return TRUE;
}

// The display thread is held from the moment the engine has let a page's
// response through until that page has called the host and reached the
// service again: the page's call (on the page's channel) and the engine's
// word of the page's commit then wait side by side. The host still hears
// the call only after the engine's commit of the page that made it, as the
// page did it; and hears it, too, when the page's process was killed in
// that moment (the page then loads again in a new one).
TEST_F(CefServedBrowserTest, PageCallComesAfterTheEngineEventsOfItsPage) {
    if (!kRenderer) GTEST_SKIP() << "no renderer in this build";
    CefRefPtr<Recorder> r = Open("");
    const struct {
        const char* path;
        bool endWebProcess;
    } cases[] = {{"/race/page.html", false}, {"/race/killed.html", true}};
    for (const auto& c : cases) {
        Json::Value page;
        page["path"] = c.path;
        page["count"] = -1;  // loaded again after its process was killed
        page["status"] = 200;
        page["content_type"] = "text/html; charset=utf-8";
        page["body"] =
            "<html><head><title>raced</title></head><body><script>"
            "hostCall('from the page');"
            "var x = new XMLHttpRequest(); x.open('GET', location.pathname + '.marker', false);"
            "try { x.send(); } catch (e) {}"
            "</script></body></html>";
        ASSERT_TRUE(Service().Script(page));
    }
    g_watch.service = &Service();

    // Whether the engine had reported the page's commit, and the browser's
    // address, at each call.
    std::vector<std::pair<bool, std::string>> seenAt;
    r->onMessage_ = [&](CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
        if (message->GetName() != "hostCall") return;
        std::lock_guard lock(r->mutex_);
        seenAt.emplace_back(g_watch.committed.load(), browser->GetMainFrame()->GetURL().ToString());
    };
    bool hooked = false;
    ASSERT_TRUE(CefPostTask(TID_UI, base::Closure([&] {
                                const GType view = g_type_from_name("WebKitWebView");
                                g_signal_add_emission_hook(g_signal_lookup("decide-policy", view),
                                                           0, OnPolicyDecision, nullptr, nullptr);
                                g_signal_add_emission_hook(g_signal_lookup("load-changed", view), 0,
                                                           OnViewLoadChanged, nullptr, nullptr);
                                std::lock_guard lock(r->mutex_);
                                hooked = true;
                                r->changed_.notify_all();
                            })));
    ASSERT_TRUE(WaitFor(*r, [&] { return hooked; }));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.endWebProcess ? "the page's process killed" : "the page's process lives");
        {
            std::lock_guard lock(r->mutex_);
            seenAt.clear();
            r->loadEnds_.clear();
        }
        g_watch.pagePath = c.path;
        g_watch.marker = std::string(c.path) + ".marker";
        g_watch.outcome = 0;
        g_watch.committed = false;
        g_watch.endWebProcess = c.endWebProcess;
        g_watch.armed = true;
        const std::string url = Service().Base("pages") + c.path;
        r->browser_->GetMainFrame()->LoadURL(url);
        // A killed page's call is heard too, then that of the page loaded
        // again.
        const size_t calls = c.endWebProcess ? 2 : 1;
        ASSERT_TRUE(WaitFor(*r, [&] { return seenAt.size() >= calls && !r->loadEnds_.empty(); }));
        g_watch.armed = false;
        EXPECT_EQ(g_watch.outcome, 1)
            << "the page did not reach the service while the display waited";
        std::lock_guard lock(r->mutex_);
        EXPECT_EQ(seenAt.size(), calls);
        EXPECT_EQ(seenAt.back().second, url);
        EXPECT_TRUE(seenAt.back().first) << "the call came before the engine's commit of its page";
        EXPECT_EQ(r->loadEnds_[0], std::make_pair(url, 200));
    }
}

}  // namespace
