// The page windows in the running program: each opens over the cover from
// the menu or the main window's messages, shows its page, answers the page's
// calls and closes with the cover.
#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "../../platform/win32/src/display_internal.h"
#include "hostile_page_calls.h"
#include "main_program_fixture.h"
#include "private_x_server.h"

namespace mainprogram {
namespace {

// The main window's messages that open the page windows.
enum FrameMessage : UINT {
    OpenMember = 1679,
    OpenUserDetail = 1682,
    OpenOrders = 1684,
    OpenDownloadList = 1689,
    OpenMyDetail = 1690,
};

// The pages' title bar colour, as the screen shows a rendered page.
constexpr uint32_t kBarColour = 0x498AFD;
constexpr int kBarRows = 40;
// Most of a bar's pixels: the page rendered, not only its window.
constexpr int kRenderedBarPixels = 300 * kBarRows;
// The menu button in the main window and the menu's "关于我们".
constexpr POINT kMenuButton{942, 26};
constexpr POINT kAboutsItem{56, 91};
constexpr POINT kSettingsItem{56, 18};

// Page calls as [function, parameter text] pairs.
Json::Value Calls(std::initializer_list<std::pair<std::string, std::string>> table) {
    Json::Value calls(Json::arrayValue);
    for (const auto& [fn, params] : table) {
        Json::Value row(Json::arrayValue);
        row.append(fn);
        row.append(params);
        calls.append(row);
    }
    return calls;
}

// The cases open and close windows of one started program: each ends with
// only the main window shown, as the next one begins.
// A page's session storage key of its own: a window kept from an earlier
// case of the shared program keeps its session's storage, which must not
// carry one case's counts into the next.
std::string PageStorageKey(const std::string& name) {
    static int pages = 0;
    return name + std::to_string(++pages);
}

class PageWindowTest : public MainProgramTest {
protected:
    PageWindowTest() { ShareProgramAcrossCases(); }

    static void TearDownTestSuite() {
        EndSharedProgram(false);
        MainProgramTest::TearDownTestSuite();
    }

    // A local page whose script function `apiName` (called by the window at
    // its load end) calls every function of `functions` with every hostile
    // parameter text (hostile_page_calls.h), reports each answer as
    // "hostile:<function>:<n>", then makes one normal call and reports its
    // answer as "normal".
    std::string HostileCallsPage(const std::string& apiName,
                                 const std::vector<std::string>& functions,
                                 const std::string& normalFunction,
                                 const std::string& normalParams) {
        Json::Value names(Json::arrayValue);
        for (const std::string& name : functions) names.append(name);
        Json::Value normal(Json::arrayValue);
        normal.append(normalFunction);
        normal.append(normalParams);
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        return "<!DOCTYPE html><html><head><meta "
               "charset=\"utf-8\"></head><body><script>\n" +
               ReportScript(Json::writeString(writer, Service().Base("catalogue"))) +
               HostileTextsScript() +
               "var started = false;\n"
               "window.api = {};\n"
               "window.api." +
               apiName +
               " = async function () {\n"
               "  if (started) return;\n"
               "  started = true;\n"
               "  for (var fn of " +
               Json::writeString(writer, names) +
               ")\n"
               "    for (var i = 0; i < hostileTexts.length; ++i)\n"
               "      await report('hostile:' + fn + ':' + i,\n"
               "                   external.CallFunction('', fn, hostileTexts[i]));\n"
               "  var normal = " +
               Json::writeString(writer, normal) +
               ";\n"
               "  await report('normal', external.CallFunction('', normal[0], normal[1]));\n"
               "};\n"
               "</script></body></html>";
    }

protected:
    // These tests read the screen and move the pointer, which every program
    // on one X server shares: a server of the test's own (started before
    // this process binds to a display) keeps other tests' windows out of
    // what they see.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display && *display && !win32::detail::DisplayRunning())
            testsupport::UsePrivateXServer();
        MainProgramTest::SetUp();
    }
    // The program with its start page shown and its start-up login ended:
    // the shared one.
    pid_t StartAndWaitForStartPage() {
        bool started = false;
        const pid_t pid = SharedProgram(&started);
        EXPECT_GT(pid, 0);
        if (started) {
            EXPECT_TRUE(WaitUntil([&] { return StartPageLoaded() && MainWindowShown(); }));
            EXPECT_TRUE(WaitForStartUpLoginToEnd());
        }
        return pid;
    }
    // The menu button, then the menu's "关于我们" (or another item).
    void OpenAboutFromTheMenu(POINT item = kAboutsItem) {
        POINT at = kMenuButton;
        ::ClientToScreen(MainWindow(), &at);
        ::SetCursorPos(at.x, at.y);
        Click(MainWindow(), kMenuButton.x, kMenuButton.y);
        ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"CMyMenuDlgWndClass") != nullptr; }));
        Click(VisibleWindow(L"CMyMenuDlgWndClass"), item.x, item.y);
    }
    bool PageRendered(const wchar_t* windowClass) {
        return WaitUntil([&] {
            HWND window = VisibleWindow(windowClass);
            return window && ColourPixelsAtTop(window, kBarColour, kBarRows) >= kRenderedBarPixels;
        });
    }
    bool WindowGone(const wchar_t* windowClass) {
        return WaitUntil([&] { return !VisibleWindow(windowClass) && !CoverShown(); });
    }

    // What the shell was asked to open, in order.
    std::vector<std::string> ShellTargets() {
        std::vector<std::string> targets;
        std::istringstream lines(testsupport::ReadFileBytes(ShellRecordFile()));
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            targets.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        return targets;
    }
    // A local page that answers the window's script function `apiName`
    // with a report of its argument, then makes the calls of `calls` (each
    // a [function, parameter text] pair), reports every answer to the
    // service and ends with closeWindow.
    std::string LocalCheckPage(const std::string& apiName, const Json::Value& calls) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const std::string reloaded = "'" + PageStorageKey("reloaded") + "'";
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
               "var base = " +
               Json::writeString(writer, Service().Base("catalogue")) +
               ";\n"
               "function report(fn, reply) {\n"
               "  return fetch(base + '/bridge/report?fn=' + encodeURIComponent(fn) +\n"
               "               '&reply=' + encodeURIComponent(String(reply)), {mode: 'no-cors'});\n"
               "}\n"
               "var calls = " +
               Json::writeString(writer, calls) +
               ";\n"
               "window.api = {};\n"
               "window.api." +
               apiName +
               " = async function (arg) {\n"
               "  await report('" +
               apiName +
               "', JSON.stringify(arg));\n"
               "  if (!sessionStorage.getItem(" +
               reloaded +
               ")) {\n"
               "    sessionStorage.setItem(" +
               reloaded +
               ", '1');\n"
               "    for (var c of calls)\n"
               "      await report(c[0] + ':' + c[1], external.CallFunction('', c[0], c[1]));\n"
               "    await report('RegisterRequest', external.RegisterRequest('abouts'));\n"
               "    location.reload();\n"
               "    return;\n"
               "  }\n"
               "  await report('closeWindow:asked', '');\n"
               "  await report('closeWindow', external.CallFunction('', 'closeWindow', '{}'));\n"
               "};\n"
               "</script></body></html>";
    }
    // The page asked for closeWindow and its window went. The answer's own
    // report races the window's end (the page goes with it), so it is
    // checked when it arrived.
    void ExpectClosedByItsPage(const wchar_t* windowClass) {
        ASSERT_TRUE(WaitUntil([&] { return HasBridgeReport("closeWindow:asked", ""); }));
        EXPECT_TRUE(WindowGone(windowClass));
        const auto answers = Answers();
        if (answers.count("closeWindow")) {
            EXPECT_EQ(answers.at("closeWindow"), "true");
        }
    }
    // Requests of the path that carried the access-token header.
    int AuthorisedRequests(const std::string& path) {
        int count = 0;
        for (const auto& request : Service().Requests(path))
            for (const auto& header : request["headers"])
                if (header[0].asString() == "access-token") ++count;
        return count;
    }
    // The answers reported, by function (the last one of each).
    std::map<std::string, std::string> Answers() {
        std::map<std::string, std::string> answers;
        for (const auto& [fn, reply] : BridgeReports()) answers[fn] = reply;
        return answers;
    }
};

TEST_F(PageWindowTest, AboutWindowFromTheMenuShowsItsPageOverTheCover) {
    const pid_t pid = StartAndWaitForStartPage();
    OpenAboutFromTheMenu();

    EXPECT_TRUE(PageRendered(L"CAboutsClass"));
    EXPECT_TRUE(CoverShown());
    ::PostMessageW(VisibleWindow(L"CAboutsClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CAboutsClass"));
    KeepSharedProgram(pid);
}

TEST_F(PageWindowTest, AboutPageGetsTheVersionAndItsCallsAnswered) {
    const Json::Value calls = Calls({
        {"getSoftInfo", "{}"},
        {"openBrower", "{\"url\":\"https://example.com/about\"}"},
        {"openBrower", "{\"url\":\"file:///etc/passwd\"}"},
        {"openBrower", "{}"},
        {"GETSOFTINFO", "{}"},
    });
    WriteLocalPage("abouts.html", LocalCheckPage("about", calls));
    const pid_t pid = StartAndWaitForStartPage();
    OpenAboutFromTheMenu();

    // closeWindow, after a reload that ran api.about again, closes the
    // window and takes the cover with it.
    ExpectClosedByItsPage(L"CAboutsClass");
    if (HasFatalFailure()) return;
    auto answers = Answers();
    EXPECT_EQ(answers["about"], "{\"version\":\"1.0.0.0\"}");
    Json::Value info;
    ASSERT_TRUE(Json::Reader().parse(answers["getSoftInfo:{}"], info));
    EXPECT_EQ(info.size(), 3u);
    EXPECT_EQ(info["version"].asString(), "1.0.0.0");
    EXPECT_EQ(info["channel"].asString(), "default");
    EXPECT_FALSE(info["osinfo"].asString().empty());
    EXPECT_EQ(answers["openBrower:{\"url\":\"https://example.com/about\"}"], "TRUE");
    EXPECT_EQ(answers["openBrower:{\"url\":\"file:///etc/passwd\"}"], "TRUE");
    EXPECT_EQ(answers["openBrower:{}"], "TRUE");
    EXPECT_EQ(answers["GETSOFTINFO:{}"], "true");
    EXPECT_EQ(answers["RegisterRequest"], "undefined");
    EXPECT_EQ(ShellTargets(), std::vector<std::string>{"https://example.com/about"});
    KeepSharedProgram(pid);
}

TEST_F(PageWindowTest, DownloadListActsOnNoPathThePageSends) {
    const std::string victim = ProgramFolder() + "/keep.docx";
    testsupport::WriteFileBytes(victim, "data");
    const std::string victimPath = "Z:" + victim;
    Json::Value calls(Json::arrayValue);
    for (const std::string& params :
         {"{\"path\":\"" + victimPath + "\"}", std::string("{\"id\":0}"), std::string("{}")}) {
        for (const char* fn : {"deleteFile", "openFile", "openDir"}) {
            Json::Value row(Json::arrayValue);
            row.append(fn);
            row.append(params);
            calls.append(row);
        }
    }
    WriteLocalPage("downloads.html", LocalCheckPage("myDownloads", calls));
    const pid_t pid = StartAndWaitForStartPage();
    ::PostMessageW(MainWindow(), FrameMessage::OpenDownloadList, 0, 0);

    ExpectClosedByItsPage(L"CDownLoadListClass");
    if (HasFatalFailure()) return;
    // Nobody is signed in: no records, twice (the reload lists again).
    int lists = 0;
    for (const auto& [fn, reply] : BridgeReports()) {
        if (fn != "myDownloads") continue;
        EXPECT_EQ(reply, "undefined");
        ++lists;
    }
    EXPECT_EQ(lists, 2);
    auto answers = Answers();
    for (const auto& call : calls) {
        const std::string key = call[0].asString() + ":" + call[1].asString();
        SCOPED_TRACE(key);
        EXPECT_EQ(answers[key], call[0].asString() == "deleteFile" ? "false" : "true");
    }
    EXPECT_TRUE(std::filesystem::exists(victim));
    EXPECT_TRUE(ShellTargets().empty());
    KeepSharedProgram(pid);
}

// The account windows load their page plainly, then again with the access
// token; the page shows; a system close takes the window and the cover away.
TEST_F(PageWindowTest, AccountWindowsLoadTheirPageWithTheTokenAndClose) {
    const struct {
        FrameMessage message;
        WPARAM wParam;
        const wchar_t* windowClass;
        const char* path;
        bool partnerToken;
    } windows[] = {
        {FrameMessage::OpenMyDetail, 0, L"CMyOrderFrameClass", "/user/center.html", false},
        {FrameMessage::OpenOrders, 0, L"CMyOrderFrameClass", "/user/orders.html", false},
        {FrameMessage::OpenUserDetail, 0, L"CUserDetailClass", "/user/detail.html", false},
        {FrameMessage::OpenMember, 1, L"COpenMemberClass", "/package.html", true},
    };
    const pid_t pid = StartAndWaitForStartPage();
    for (const auto& w : windows) {
        SCOPED_TRACE(w.path);
        ::PostMessageW(MainWindow(), w.message, w.wParam, 0);
        ASSERT_TRUE(WaitUntil([&] { return PageRequests(w.path) >= 2; }));
        const Json::Value requests = Service().Requests(w.path);
        std::map<std::string, std::string> first, second;
        for (const auto& h : requests[0]["headers"]) first[h[0].asString()] = h[1].asString();
        for (const auto& h : requests[1]["headers"]) second[h[0].asString()] = h[1].asString();
        EXPECT_EQ(first.count("access-token"), 0u);
        // The engine sets a navigation's Accept header in the web process,
        // through our extension.
        EXPECT_EQ(second["Accept"], "form-data");
        // Nobody is signed in: the header goes with no token.
        ASSERT_EQ(second.count("access-token"), 1u);
        EXPECT_EQ(second["access-token"], "");
        EXPECT_EQ(second.count("vantor-token"), w.partnerToken ? 1u : 0u);
        EXPECT_TRUE(PageRendered(w.windowClass));
        EXPECT_TRUE(CoverShown());

        ::PostMessageW(VisibleWindow(w.windowClass), WM_CLOSE, 0, 0);
        EXPECT_TRUE(WindowGone(w.windowClass));
    }
    // The user centre's window was destroyed by its close: it is made anew
    // and loads again.
    ::PostMessageW(MainWindow(), FrameMessage::OpenMyDetail, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return PageRequests("/user/center.html") >= 4; }));
    EXPECT_TRUE(PageRendered(L"CMyOrderFrameClass"));
    ::PostMessageW(VisibleWindow(L"CMyOrderFrameClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CMyOrderFrameClass"));
    KeepSharedProgram(pid);
}

// A service page that, on its second load (the one with the token), makes
// the calls of `calls` (each a [function, parameter text] pair) and reports
// every answer to its host.
std::string ServiceCheckPage(const Json::Value& calls) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string key = "'" + PageStorageKey("loads") + "'";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>check<script>\n"
           "window.addEventListener('load', async function () {\n"
           "  var loads = Number(sessionStorage.getItem(" +
           key +
           ") || 0) + 1;\n"
           "  sessionStorage.setItem(" +
           key +
           ", String(loads));\n"
           "  if (loads != 2) return;\n"
           "  for (var c of " +
           Json::writeString(writer, calls) +
           ") {\n"
           "    var reply = external.CallFunction('', c[0], c[1]);\n"
           "    await fetch('/bridge/report?fn=' + encodeURIComponent(c[0] + ':' + c[1]) +\n"
           "                '&reply=' + encodeURIComponent(String(reply)));\n"
           "  }\n"
           "});\n"
           "</script></body></html>";
}

// "openWindow" in the user centre loads only the service's own pages in
// place; a foreign address is refused.
TEST_F(PageWindowTest, UserCentreOpensOnlyServicePagesInPlace) {
    const std::string orders = Service().Base("pages") + "/user/orders.html";
    ASSERT_TRUE(ServePage("/user/center.html",
                          ServiceCheckPage(Calls({
                              {"openWindow", "{\"url\":\"https://example.com/x.html\"}"},
                              {"openWindow", "{\"url\":\"file:///etc/passwd\"}"},
                              {"openWindow", "{}"},
                              {"openWindow", "{\"url\":\"" + orders + "\"}"},
                          }))));
    const pid_t pid = StartAndWaitForStartPage();
    ::PostMessageW(MainWindow(), FrameMessage::OpenMyDetail, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return PageRequests("/user/orders.html") >= 1; }));
    auto answers = Answers();
    EXPECT_EQ(answers["openWindow:{\"url\":\"https://example.com/x.html\"}"], "false");
    EXPECT_EQ(answers["openWindow:{\"url\":\"file:///etc/passwd\"}"], "false");
    EXPECT_EQ(answers["openWindow:{}"], "false");
    // The service page was loaded in place (which ends the page before it
    // can report that answer), once.
    EXPECT_EQ(PageRequests("/user/orders.html"), 1);
    ::PostMessageW(VisibleWindow(L"CMyOrderFrameClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CMyOrderFrameClass"));
    KeepSharedProgram(pid);
}

// The user-detail card hands the membership purchase to the main window,
// which opens it over the same cover; the card hides.
TEST_F(PageWindowTest, UserDetailHandsTheMembershipPageToTheMainWindow) {
    const std::string package = Service().Base("pages") + "/package.html?from=detail";
    ASSERT_TRUE(ServePage("/user/detail.html", ServiceCheckPage(Calls({
                                                   {"getSoftInfo", "{}"},
                                                   {"openWindow", "{\"url\":\"" + package + "\"}"},
                                               }))));
    const pid_t pid = StartAndWaitForStartPage();
    ::PostMessageW(MainWindow(), FrameMessage::OpenUserDetail, 0, 0);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"COpenMemberClass") != nullptr; }));
    EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"CUserDetailClass") == nullptr; }));
    EXPECT_TRUE(CoverShown());
    EXPECT_TRUE(HasBridgeReport("openWindow:{\"url\":\"" + package + "\"}", "false"));
    ::PostMessageW(VisibleWindow(L"COpenMemberClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"COpenMemberClass"));
    KeepSharedProgram(pid);
}

// Signed in from its start (a partner login remembered before it starts):
// a program of its own.
class SignedInPageWindowTest : public PageWindowTest {};

// Signed in, the user-detail card loads its page with the user's access
// token; its "logout" signs the main window out of both logins.
TEST_F(SignedInPageWindowTest, UserDetailLogoutSignsOutOfBothLogins) {
    RememberPartnerLogin("kd-user");
    ASSERT_TRUE(ServePage("/user/detail.html", ServiceCheckPage(Calls({{"logout", "{}"}}))));
    const pid_t pid = StartAndWaitForStartPage();
    ASSERT_TRUE(WaitUntil([&] { return !ProgramSetting(L"UserInfo", L"token_access").empty(); }));
    const std::wstring token = ProgramSetting(L"UserInfo", L"token_access");

    ::PostMessageW(MainWindow(), FrameMessage::OpenUserDetail, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return Answers().count("logout:{}") == 1; }));
    EXPECT_TRUE(WaitUntil([&] {
        return ProgramSetting(L"UserInfo", L"token_access").empty() &&
               LoginLibraryCalled("logout 0");
    }));
    EXPECT_TRUE(WindowGone(L"CUserDetailClass"));
    std::set<std::string> sentTokens;
    for (const auto& request : Service().Requests("/user/detail.html"))
        for (const auto& header : request["headers"])
            if (header[0].asString() == "access-token") sentTokens.insert(header[1].asString());
    EXPECT_EQ(sentTokens, (std::set<std::string>{std::string(token.begin(), token.end())}));
    KeepSharedProgram(pid);
}

// The membership window's load-watch thread ends before the window object
// goes, however early the window is closed.
TEST_F(PageWindowTest, MembershipWindowClosesCleanlyWhileItsThreadWatches) {
    const pid_t pid = StartAndWaitForStartPage();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const int before = AuthorisedRequests("/package.html");
        ::PostMessageW(MainWindow(), FrameMessage::OpenMember, 1, 0);
        ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"COpenMemberClass") != nullptr; }));
        // Every other time once its authorised load has been asked for.
        if (i % 2) {
            ASSERT_TRUE(WaitUntil([&] { return AuthorisedRequests("/package.html") > before; }));
        }
        ::PostMessageW(VisibleWindow(L"COpenMemberClass"), WM_CLOSE, 0, 0);
        ASSERT_TRUE(WindowGone(L"COpenMemberClass"));
    }
    KeepSharedProgram(pid);
}

// Esc on the settings dialog closes it, and the cover the menu put up for it
// comes down with it.
TEST_F(PageWindowTest, EscOnTheSettingsDialogTakesTheCoverDown) {
    const pid_t pid = StartAndWaitForStartPage();
    OpenAboutFromTheMenu(kSettingsItem);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"Set") != nullptr && CoverShown(); }));
    HWND settings = VisibleWindow(L"Set");
    ::PostMessageW(settings, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(settings, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(WindowGone(L"Set")) << "settings shown: " << (VisibleWindow(L"Set") != nullptr)
                                    << ", cover shown: " << CoverShown();
    KeepSharedProgram(pid);
}

// The link in a message notice hides the notice and opens the download
// list over the cover; closing the list takes the cover down.
TEST_F(PageWindowTest, TheLinkOfAMessageNoticeOpensTheDownloadList) {
    const pid_t pid = StartAndWaitForStartPage();
    const wchar_t text[] = L"{\"msgInfo\":\"{a}查看下载列表查看下载列表{/a}\"}";
    COPYDATASTRUCT data{0, sizeof text, const_cast<wchar_t*>(text)};
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutW(MainWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                    SMTO_NORMAL, 10000, &result),
              0);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr; }));
    // The text begins after the notice's margin and icon.
    Click(VisibleWindow(L"MsgWnd"), 90, 28);
    EXPECT_TRUE(WaitUntil([] {
        return VisibleWindow(L"CDownLoadListClass") != nullptr &&
               VisibleWindow(L"MsgWnd") == nullptr && CoverShown();
    }));
    if (HWND list = VisibleWindow(L"CDownLoadListClass")) ::PostMessageW(list, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CDownLoadListClass"));
    KeepSharedProgram(pid);
}

// After the user-detail card handed the cover over to the orders window, the
// card shown again is in charge of the cover once more: its close takes the
// cover down.
TEST_F(PageWindowTest, UserDetailShownAgainAfterAHandOverTakesItsCoverDown) {
    const std::string orders = Service().Base("pages") + "/user/orders.html";
    ASSERT_TRUE(
        ServePage("/user/detail.html",
                  ServiceCheckPage(Calls({{"openWindow", "{\"url\":\"" + orders + "\"}"}}))));
    const pid_t pid = StartAndWaitForStartPage();
    ::PostMessageW(MainWindow(), FrameMessage::OpenUserDetail, 0, 0);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"CMyOrderFrameClass") != nullptr; }));
    EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"CUserDetailClass") == nullptr; }));
    EXPECT_TRUE(CoverShown());
    ::PostMessageW(VisibleWindow(L"CMyOrderFrameClass"), WM_CLOSE, 0, 0);
    ASSERT_TRUE(WindowGone(L"CMyOrderFrameClass"));

    ::PostMessageW(MainWindow(), FrameMessage::OpenUserDetail, 0, 0);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"CUserDetailClass") != nullptr; }));
    EXPECT_TRUE(CoverShown());
    ::PostMessageW(VisibleWindow(L"CUserDetailClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CUserDetailClass"))
        << "card shown: " << (VisibleWindow(L"CUserDetailClass") != nullptr)
        << ", cover shown: " << CoverShown();
    KeepSharedProgram(pid);
}

// Hostile parameter texts against every page function of the download
// list: each call is answered, the program stays, and a normal call after
// them is answered as usual.
TEST_F(PageWindowTest, DownloadListAnswersHostileParameterTexts) {
    WriteLocalPage("downloads.html", HostileCallsPage("myDownloads",
                                                      {"openDir", "openFile", "deleteFile",
                                                       "openBrower", "getSoftInfo", "noSuchName"},
                                                      "deleteFile", "{\"id\":0}"));
    const pid_t pid = StartAndWaitForStartPage();
    ::PostMessageW(MainWindow(), FrameMessage::OpenDownloadList, 0, 0);
    // Each 10 MB call takes the bridge a few seconds; with two busy loops
    // per core beside the tests (scripts/load.sh) all of them came near the
    // former bound of eight minutes.
    ASSERT_TRUE(
        WaitUntil([&] { return HasBridgeReport("normal", "false"); }, std::chrono::minutes(15)))
        << BridgeReports().size() << " answers reported";
    std::set<std::string> hostile;
    for (const auto& [fn, reply] : BridgeReports())
        if (fn.rfind("hostile:", 0) == 0) hostile.insert(fn);
    EXPECT_EQ(hostile.size(), size_t(6 * kHostileTexts));
    EXPECT_EQ(::kill(pid, 0), 0);
    ::PostMessageW(VisibleWindow(L"CDownLoadListClass"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WindowGone(L"CDownLoadListClass"));
    KeepSharedProgram(pid);
}

}  // namespace
}  // namespace mainprogram
