// The renderer's side of the page bridge: the host's messages dispatched by
// the renderer application, functions bound into script contexts, page calls
// turned into messages, and replies read from a real reply pipe.
#include <gtest/gtest.h>

#include <filesystem>

#include "render_app.h"
#include "render_fakes.h"
#include "standin_fixture.h"

namespace {

using rendertest::Describe;
using rendertest::FakeBrowser;
using rendertest::FakeFrame;
using rendertest::FakeHost;
using rendertest::ScriptContext;

// FakeHost builds its pipe name from this id, so the host, the fake browser and the
// "CreateBrowser" announcement all refer to one pipe.
constexpr int kBrowserId = 7;

std::string ProgramPage() {
    return "file://" + std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
           "/pages/index.html";
}

// Each argument is set as a string at its own index, as the host sends the pipe name and the
// function names.
CefRefPtr<CefProcessMessage> Message(const char* name, std::vector<std::string> args = {}) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    for (size_t i = 0; i < args.size(); ++i) message->GetArgumentList()->SetString(i, args[i]);
    return message;
}

class PageBridgeTest : public testsupport::StandinTest {
protected:
    // The host end must exist before the browser that writes to it. The script context is created
    // last, and its constructor enters it. TearDown drops the objects in reverse order and closes
    // the pipe last.
    void SetUp() override {
        StandinTest::SetUp();
        host_ = std::make_unique<FakeHost>(kBrowserId);
        ASSERT_NE(host_->Pipe(), INVALID_HANDLE_VALUE);
        browser_ = new FakeBrowser(kBrowserId, host_.get());
        app_ = new DuiLib::CRenderApp();
        script_ = std::make_unique<ScriptContext>();
    }
    void TearDown() override {
        app_ = nullptr;
        script_.reset();
        browser_ = nullptr;
        host_.reset();
        StandinTest::TearDown();
    }

    void Send(CefRefPtr<CefProcessMessage> message, CefRefPtr<CefBrowser> browser = nullptr) {
        // Every message, including ignored and unknown names, must be reported as handled.
        EXPECT_TRUE(app_->OnProcessMessageReceived(browser ? browser : browser_.get(), PID_BROWSER,
                                                   message));
    }
    // The host's announcement: the pipe, then the names.
    void Announce(std::vector<std::string> names) {
        // The pipe name is converted from wide text through CefString. The renderer opens the pipe
        // while it handles this message, so the host end can only connect afterwards. An already
        // connected client also counts as success.
        Send(Message("CreateBrowser", {CefString(host_->Name()).ToString()}));
        ASSERT_TRUE(host_->Accept());
        Send(Message("SetFunctionName", names));
    }
    void NewContext(const std::string& url = ProgramPage()) {
        // Each call makes a new frame with the given address but always uses the fixture's single
        // context.
        app_->OnContextCreated(browser_.get(), new FakeFrame(url), script_->Get());
    }
    // Announces the usual names and binds them into an allowed page.
    void BindPage() {
        Announce({"CallFunction", "CallRequest", "RegisterRequest"});
        NewContext();
    }
    std::string LastSent() {
        if (browser_->sent.empty()) return "<none>";
        auto message = browser_->sent.back();
        return message->GetName().ToString() + "(" + Describe(message->GetArgumentList()) + ")";
    }

    std::unique_ptr<FakeHost> host_;
    CefRefPtr<FakeBrowser> browser_;
    CefRefPtr<DuiLib::CRenderApp> app_;
    std::unique_ptr<ScriptContext> script_;
};

// The four bridge names go on external and never on the global object. Another announced name such
// as openAbout goes on the global object instead.
TEST_F(PageBridgeTest, BindsAnnouncedNamesOnExternalOrWindow) {
    Announce({"CallFunction", "CallRequest", "RegisterRequest", "regCallBack", "openAbout"});
    NewContext();
    for (const char* name : {"CallFunction", "CallRequest", "RegisterRequest", "regCallBack"}) {
        EXPECT_EQ(script_->Eval(std::string("typeof external.") + name), "string:function") << name;
        EXPECT_EQ(script_->Eval(std::string("typeof globalThis.") + name), "string:undefined")
            << name;
    }
    EXPECT_EQ(script_->Eval("typeof globalThis.openAbout"), "string:function");
    EXPECT_EQ(script_->Eval("typeof external.openAbout"), "string:undefined");
}

TEST_F(PageBridgeTest, BindsNothingWithoutAnnouncementOrOutsideAllowedPages) {
    // No "CreateBrowser" for this browser yet.
    NewContext();
    EXPECT_EQ(script_->Eval("typeof globalThis.external"), "string:undefined");

    // Announced, but the page is no page of the program or its services.
    Announce({"CallFunction", "openAbout"});
    const std::string folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // These frames are not main frames. Each address gets a fresh context, so a binding from one
    // check cannot satisfy the next.
    for (const std::string& url : std::vector<std::string>{
             "https://elsewhere.example/", "file:///etc/passwd",
             "file://" + folder + "/../outside.html", std::string("about:blank")}) {
        ScriptContext other;
        app_->OnContextCreated(browser_.get(), new FakeFrame(url, false), other.Get());
        EXPECT_EQ(other.Eval("typeof globalThis.external"), "string:undefined") << url;
        EXPECT_EQ(other.Eval("typeof globalThis.openAbout"), "string:undefined") << url;
    }

    // A context of another browser that never announced itself.
    FakeHost otherHost(kBrowserId + 1);
    // This browser has a pipe of its own but never received "CreateBrowser", so even a program
    // page gets no bindings.
    CefRefPtr<FakeBrowser> otherBrowser = new FakeBrowser(kBrowserId + 1, &otherHost);
    ScriptContext other;
    app_->OnContextCreated(otherBrowser.get(), new FakeFrame(ProgramPage()), other.Get());
    EXPECT_EQ(other.Eval("typeof globalThis.external"), "string:undefined");
}

// Script values become typed message elements. A 32-bit integer stays an int, while -2147483649
// lies outside that range and becomes a double, printed by %g as -2.14748e+09. 1e3 is integral and
// is sent as i:1000. Null, functions and arrays become empty strings, while undefined and plain
// objects leave their element unset ("-").
TEST_F(PageBridgeTest, PageCallArgumentsBecomeTypedMessageElements) {
    BindPage();
    struct Case {
        std::string call;
        // An object argument becomes module, fnName and params as three strings in that order; a
        // missing or non-string field gives an empty string (module:3 gives s:). RegisterRequest
        // sends no element for fnName 'other' with onSuccess, and sends the name for
        // notifyDownloadFinish with registerFunc.
        std::string sent;
    } cases[] = {
        {"external.CallFunction('text', 5, true, 2.5)", "CallFunction(s:text,i:5,b:1,d:2.5)"},
        {"external.CallFunction({module:'m', fnName:'downFile', params:'{\"id\":1}',"
         " onSuccess:function(){}})",
         "CallFunction(s:m,s:downFile,s:{\"id\":1})"},
        {"external.CallRequest({fnName:'f', module:3})", "CallRequest(s:,s:f,s:)"},
        {"external.CallFunction(null, function(){}, [1], undefined, {a:1}, false)",
         "CallFunction(s:,s:,s:,-,-,b:0)"},
        {"external.CallFunction(2147483647, -2147483649, 1e3, -0.5)",
         "CallFunction(i:2147483647,d:-2.14748e+09,i:1000,d:-0.5)"},
        {"external.CallFunction('中文')", "CallFunction(s:中文)"},
        {"external.RegisterRequest({fnName:'other', onSuccess:function(){}})", "RegisterRequest()"},
        {"external.RegisterRequest({fnName:'notifyDownloadFinish', registerFunc:function(){}})",
         "RegisterRequest(s:notifyDownloadFinish)"},
        {"external.CallFunction()", "CallFunction()"},
    };
    for (const auto& c : cases) {
        // No reply is queued, so the host answers "DONE", which the page receives as undefined.
        EXPECT_EQ(script_->Eval(c.call), "undefined") << c.call;
        EXPECT_EQ(LastSent(), c.sent) << c.call;
    }
    // Exactly one message is sent per call, with none added.
    EXPECT_EQ(browser_->sent.size(), std::size(cases));
}

// The reply text is both the call's result and onSuccess's argument. "DONE" becomes undefined in
// both places, while an empty reply stays an empty string.
TEST_F(PageBridgeTest, RepliesReachThePageAndOnSuccess) {
    BindPage();
    struct Case {
        std::u16string reply;
        std::string result;     // what the call returns
        std::string onSuccess;  // what onSuccess saw
    } cases[] = {
        {u"SUSS", "string:SUSS", "string:SUSS"},
        {u"DONE", "undefined", "undefined"},
        {u"", "string:", "string:"},
        {u"true", "string:true", "string:true"},
        {u"下载完成", "string:下载完成", "string:下载完成"},
        {std::u16string(1023, u'x'), "string:" + std::string(1023, 'x'),
         "string:" + std::string(1023, 'x')},
    };
    for (const auto& c : cases) {
        browser_->replies.push_back(bridge::EncodeReplyFrame(c.reply));
        // seen is reset each round, so a value left by the previous case cannot pass.
        ASSERT_TRUE(script_->Run("var seen = undefined;"));
        EXPECT_EQ(script_->Eval("external.CallFunction({module:'', fnName:'f', params:'{}',"
                                " onSuccess:function(r){ seen = r; }})"),
                  c.result);
        EXPECT_EQ(script_->Eval("seen"), c.onSuccess);
    }
    // A host that answers more than once per call: each call still gets
    // exactly its own reply.
    browser_->replies.push_back(bridge::EncodeReplyFrame(u"first") +
                                bridge::EncodeReplyFrame(u"second"));
    EXPECT_EQ(script_->Eval("external.CallRequest('a')"), "string:first");
    browser_->replies.push_back("");
    EXPECT_EQ(script_->Eval("external.CallRequest('b')"), "string:second");
}

TEST_F(PageBridgeTest, FailedReadGivesUndefinedAndNoOnSuccess) {
    BindPage();
    // The host writes half a frame and goes away.
    browser_->replies.push_back(bridge::EncodeReplyFrame(u"SUSS").substr(0, 6));
    browser_->closeAfterReply = true;
    ASSERT_TRUE(script_->Run("var seen = 'never';"));
    EXPECT_EQ(
        script_->Eval("external.CallFunction({fnName:'f', onSuccess:function(r){ seen = r; }})"),
        "undefined");
    EXPECT_EQ(script_->Eval("seen"), "string:never");
    // Later calls still send, and get undefined at once.
    EXPECT_EQ(script_->Eval("external.CallFunction('again')"), "undefined");
    EXPECT_EQ(LastSent(), "CallFunction(s:again)");
}

TEST_F(PageBridgeTest, CallThatCannotBeSentIsNotWaitedFor) {
    BindPage();
    // The browser's channel is not there (yet, or any more): nothing is
    // asked, so the call returns at once and leaves the pipe to later calls.
    browser_->channelGone = true;
    ASSERT_TRUE(script_->Run("var seen = 'never';"));
    host_->WriteRaw(bridge::EncodeReplyFrame(u"for the next call"));
    EXPECT_EQ(
        script_->Eval("external.CallFunction({fnName:'f', onSuccess:function(r){ seen = r; }})"),
        "undefined");
    EXPECT_EQ(script_->Eval("seen"), "string:never");
    EXPECT_TRUE(browser_->sent.empty());
    browser_->channelGone = false;
    browser_->replies.push_back("");
    EXPECT_EQ(script_->Eval("external.CallRequest('next')"), "string:for the next call");
}

TEST_F(PageBridgeTest, PipeThatCannotBeOpenedGivesUndefined) {
    // No FakeHost in this test created this pipe name, so opening it fails. The message is still
    // sent, but the call gives undefined and onSuccess never runs.
    Send(Message("CreateBrowser", {"\\\\.\\pipe\\cef_pipe_99_5_KD"}));
    Send(Message("SetFunctionName", {"CallFunction"}));
    NewContext();
    ASSERT_TRUE(script_->Run("var seen = 'never';"));
    EXPECT_EQ(
        script_->Eval("external.CallFunction({fnName:'f', onSuccess:function(r){ seen = r; }})"),
        "undefined");
    EXPECT_EQ(script_->Eval("seen"), "string:never");
    EXPECT_EQ(LastSent(), "CallFunction(s:,s:f,s:)");
}

TEST_F(PageBridgeTest, CloseBrowserEndsTheBridgeForThatBrowser) {
    BindPage();
    // After this, functions the page still holds return undefined and send nothing. Later messages
    // for the browser change nothing, and new contexts get no bindings.
    Send(Message("CloseBrowser"));
    // Functions the page still holds answer undefined without asking.
    EXPECT_EQ(script_->Eval("external.CallFunction('x')"), "undefined");
    EXPECT_TRUE(browser_->sent.empty());
    // Later messages for the browser do nothing; new pages get nothing.
    Send(Message("SetFunctionName", {"late"}));
    Send(Message("SetDownLoadResult", {"r"}));
    ScriptContext fresh;
    app_->OnContextCreated(browser_.get(), new FakeFrame(ProgramPage()), fresh.Get());
    EXPECT_EQ(fresh.Eval("typeof globalThis.external"), "string:undefined");
    EXPECT_EQ(fresh.Eval("typeof globalThis.late"), "string:undefined");
}

TEST_F(PageBridgeTest, DownloadResultGoesToTheFirstRegisteredFunction) {
    BindPage();
    ASSERT_TRUE(
        script_->Run("var calls = [];"
                     "external.RegisterRequest({fnName:'notifyDownloadFinish',"
                     "  registerFunc:function(r){ calls.push('first:' + r); }});"
                     "external.RegisterRequest({fnName:'notifyDownloadFinish',"
                     "  registerFunc:function(r){ calls.push('second:' + r); }});"));
    // Only the first registration for the name runs. It is called once for each argument, in
    // order.
    Send(Message("SetDownLoadResult", {"a", "b"}));
    EXPECT_EQ(script_->Eval("calls.join('|')"), "string:first:a|first:b");
    // Messages the renderer accepts and ignores, and unknown ones.
    for (const char* name : {"abouts", "myDownloads", "login", "somethingElse"})
        Send(Message(name));
    // These names reach no registered function, yet Send still requires them to be reported as
    // handled.
    EXPECT_EQ(script_->Eval("calls.length"), "number:2");
}

}  // namespace
