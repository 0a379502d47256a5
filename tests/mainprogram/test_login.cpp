// The login flows of the running program: the login agent drives the
// stand-in partner library (scripted answers), the local service answers the
// partner login. The test watches the settings file the program writes, the
// library's record of calls, the service's record and the statistics events.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "main_program_fixture.h"
#include "scrambled_ini_file.h"
#include "win32/standin.h"

namespace mainprogram {
namespace {

constexpr char kPartnerLogin[] = "/user/vantorlogin.html";
constexpr char kLoginEventText[] = "Folioka办公登陆";
// "personal" ("登录 / 注册") in the main window's title bar.
constexpr POINT kPersonalButton{732, 26};
// The main window's own messages: the login, the network-error box and the
// start-up login.
constexpr UINT kLoginMessage = 1675;
constexpr UINT kNetworkErrorMessage = 1696;
constexpr UINT kAutoLoginMessage = 1688;
constexpr char kAccept[] = "Login=accept\nAccount=kd-user";

class LoginFlowTest : public MainProgramTest {
protected:
    void SetUp() override {
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const Json::Value settings =
            Service().Control("POST", "/config", Json::Value(Json::objectValue));
        userId_ = settings["config"]["user"]["uuid"].asString();
        ASSERT_FALSE(userId_.empty());
    }

    // An agent left hanging in the stand-in library outlives the program.
    void TearDown() override {
        for (pid_t agent : RunningAgents(ProgramFolder())) ::kill(agent, SIGKILL);
        MainProgramTest::TearDown();
    }

    // Signed in as the service's user: the record is in the settings file
    // with an access token.
    bool SignedIn() const {
        return ProgramSetting(L"UserInfo", L"user_id") ==
                   std::wstring(userId_.begin(), userId_.end()) &&
               !ProgramSetting(L"UserInfo", L"token_access").empty();
    }
    bool SignedOut() const { return ProgramSetting(L"UserInfo", L"token_access").empty(); }

    // The codes of the service's answers to the partner login (scripted or
    // its own), in order.
    std::vector<int> PartnerLoginCodes() {
        std::vector<int> codes;
        for (const Json::Value& request : Service().Requests(kPartnerLogin)) {
            const Json::Value& scripted = request["script"]["body"];
            codes.push_back(scripted.isObject() ? scripted["code"].asInt()
                                                : request["reply"]["code"].asInt());
        }
        return codes;
    }

    void StartAndWaitShown() {
        ASSERT_GT(StartProgram(), 0);
        ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    }

    void ClickPersonal() { Click(MainWindow(), kPersonalButton.x, kPersonalButton.y); }

    // Replaces the library's script in one step: a held library call reads
    // it over and over and must never see it half written.
    void ReplaceLoginScript(const std::string& lines) {
        std::filesystem::create_directories(Root() + "/kdsdk2");
        const std::string path = Root() + "/kdsdk2/script.ini";
        testsupport::WriteFileBytes(path + ".new", "[Answer]\n" + lines + "\n");
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }

    // What a page's "downFile" or "getLogin" posts while signed out.
    void PostLogin() { ASSERT_TRUE(::PostMessageW(MainWindow(), kLoginMessage, 0, 0)); }

    // Returns once the window's thread has taken every message posted
    // before: the network-error box, posted behind them, has come and gone.
    void WaitForPostedMessages() {
        ASSERT_TRUE(::PostMessageW(MainWindow(), kNetworkErrorMessage, 0, 0));
        ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr; }));
        ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") == nullptr; }));
    }

    int LibraryCalls(const std::string& call) const {
        int count = 0;
        for (const std::string& line : LoginLibraryCalls()) count += line == call ? 1 : 0;
        return count;
    }

    std::wstring SettingsPath() const {
        return win32::ToWindowsPath(ProgramFolder() + "/config.dpt");
    }

    std::string userId_;
};

TEST_F(LoginFlowTest, SilentLoginWithARememberedPartnerLoginSignsInOnce) {
    RememberPartnerLogin("kd-user");
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    // The signed-in title bar fetched the head picture.
    EXPECT_TRUE(WaitUntil([&] { return PageRequests("/files/avatar.png") >= 1; }));
    const std::wstring stamp = ProgramSetting(L"Set", L"KDToken_Time");
    EXPECT_GT(std::wcstoll(stamp.c_str(), nullptr, 10), 1700000000LL) << stamp.c_str();
    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    // Once: one partner login, one login event, one title-bar update.
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>{1});
    EXPECT_EQ(StatisticsEvents(kLoginEventText), 1);
    EXPECT_EQ(PageRequests("/files/avatar.png"), 1);
    // No login window: the library was only asked for its state.
    EXPECT_FALSE(LoginLibraryCalled("login 0"));
}

TEST_F(LoginFlowTest, PersonalRunsTheInteractiveLogin) {
    WriteLoginScript("Login=accept\nAccount=kd-user");
    StartAndWaitShown();
    ClickPersonal();
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    EXPECT_TRUE(LoginLibraryCalled("login 0"));
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>{1});
    EXPECT_TRUE(WaitUntil([&] { return StatisticsEvents(kLoginEventText) == 1; }));
}

// An interactive login that ends without a login (the user cancels, or the
// agent dies) leaves the program signed out and ready for the next login.
struct EndedLogin {
    const char* name;
    const char* script;
    bool killAgent;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const EndedLogin& c, std::ostream* os) { *os << c.name; }
};

class EndedLoginTest : public LoginFlowTest, public ::testing::WithParamInterface<EndedLogin> {};

TEST_P(EndedLoginTest, LeavesTheProgramReadyForTheNextLogin) {
    WriteLoginScript(GetParam().script);
    StartAndWaitShown();
    ClickPersonal();
    if (GetParam().killAgent) {
        ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("login hangs"); }));
        const std::vector<pid_t> agents = RunningAgents(ProgramFolder(), "-l");
        ASSERT_EQ(agents.size(), 1u);
        ::kill(agents[0], SIGKILL);
    } else {
        ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("login 1"); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return RunningAgents(ProgramFolder()).empty(); }));
    EXPECT_TRUE(PartnerLoginCodes().empty());
    EXPECT_FALSE(SignedIn());

    // Clicked until the program takes the click: a login still winding down
    // ignores it.
    WriteLoginScript("Login=accept\nAccount=kd-user");
    ASSERT_TRUE(WaitUntil([&] {
        if (!LoginLibraryCalled("login 0")) ClickPersonal();
        return SignedIn();
    }));
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>{1});
}

TEST_F(LoginFlowTest, ClosingDuringTheLoginWindowEndsTheAgent) {
    WriteLoginScript("Login=hang");
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    ClickPersonal();
    ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("login hangs"); }));
    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(WaitUntil([&] { return RunningAgents(ProgramFolder()).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(CancelOrKill, EndedLoginTest,
                         ::testing::Values(EndedLogin{"Cancelled", "Login=cancel", false},
                                           EndedLogin{"AgentKilled", "Login=hang", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginFlowTest, APartnerTokenTheServiceRefusesEndsInThePartnerLogout) {
    RememberPartnerLogin("kd-user");
    // Cut tokens are long enough for the agent but carry no valid signature.
    WriteLoginScript("TokenBytes=40");
    StartAndWaitShown();
    ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("logout 0"); }));
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>{0});
    EXPECT_FALSE(PartnerSignedIn());
    EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr; }));
    EXPECT_TRUE(SignedOut());
    EXPECT_EQ(StatisticsEvents(kLoginEventText), 0);
}

TEST_F(LoginFlowTest, AnExpiredLoginLeadsToANewLogin) {
    RememberPartnerLogin("kd-user");
    WriteLoginScript("Login=accept\nAccount=kd-user");
    Json::Value expired;
    expired["path"] = kPartnerLogin;
    expired["body"]["code"] = 100014;
    expired["body"]["msg"] = "expired";
    expired["body"]["time"] = 0;
    expired["body"]["data"] = Json::Value(Json::objectValue);
    ASSERT_TRUE(Service().Script(expired));
    StartAndWaitShown();
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    EXPECT_EQ(PartnerLoginCodes(), (std::vector<int>{100014, 1}));
    // Signed out of the partner too, then signed in through the login window.
    EXPECT_TRUE(LoginLibraryCalled("logout 0"));
    EXPECT_TRUE(LoginLibraryCalled("login 0"));
    EXPECT_TRUE(WaitUntil([&] { return StatisticsEvents(kLoginEventText) == 1; }))
        << StatisticsEvents(kLoginEventText) << " login events\n"
        << testsupport::ReadFileBytes(ProgramFolder() + "/tallyo-events.log");
}

// Signing out ends both logins and leaves the program ready for the next
// login. The stand-in library's logout answers 0, so the agent's run then
// looks for the public hosts: with none resolvable it shows the network box
// through the window's thread, which waits for the logout meanwhile.
class SignOutTest : public LoginFlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SignOutTest, EndsBothLoginsAndLeavesTheProgramReady) {
    const bool networkDown = GetParam();
    if (networkDown) {
        // A name the resolver refuses without asking any server.
        SetDeployValue("Host1", "bad..name");
        SetDeployValue("Host2", "bad..name");
    }
    RememberPartnerLogin("kd-user");
    StartAndWaitShown();
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    // What the account windows' logout sends.
    ASSERT_TRUE(::PostMessageW(MainWindow(), 1674, 0, 1));
    ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("logout 0"); }));
    EXPECT_TRUE(WaitUntil([&] { return SignedOut(); }));
    EXPECT_FALSE(PartnerSignedIn());
    // The partner token went with the login.
    EXPECT_EQ(ProgramSetting(L"Set", L"KDToken"), L"");
    if (networkDown) {
        EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr; }));
        // It closes itself after its time; the logout's wait ends with it.
        EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") == nullptr; }));
    }
    // Signed out, "personal" logs in again.
    WriteLoginScript("Login=accept\nAccount=kd-user");
    ClickPersonal();
    EXPECT_TRUE(WaitUntil([&] { return SignedIn(); }));
}

// A login asked for while another login flow runs: the agent of the running
// flow is held in the stand-in library while logins (and, during the
// interactive login, the start-up login) are asked for. Only one agent runs
// at any time, and once the held flow ends, what is still needed happens
// once: one partner login and one login event per sign-in.
enum class RunningFlow { StartUpLogin, PartnerLogout, InteractiveLogin };

const char* FlowName(RunningFlow flow) {
    switch (flow) {
        case RunningFlow::StartUpLogin:
            return "StartUpLogin";
        case RunningFlow::PartnerLogout:
            return "PartnerLogout";
        default:
            return "InteractiveLogin";
    }
}
// The test list shows the flow by name.
void PrintTo(RunningFlow flow, std::ostream* out) { *out << FlowName(flow); }

class OneLoginAtATimeTest : public LoginFlowTest,
                            public ::testing::WithParamInterface<RunningFlow> {};

TEST_P(OneLoginAtATimeTest, ALoginAskedMeanwhileRunsOnlyWhenStillNeeded) {
    const RunningFlow running = GetParam();
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    if (running == RunningFlow::StartUpLogin) {
        // The start-up login finds the partner login and is held in its
        // status query; a login agent asked for now would be held there too.
        RememberPartnerLogin("kd-user");
        ReplaceLoginScript(std::string(kAccept) + "\nStatus=hold");
        ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("status held"); }));
    } else if (running == RunningFlow::PartnerLogout) {
        RememberPartnerLogin("kd-user");
        ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
        ASSERT_TRUE(WaitForStartUpLoginToEnd());
        ReplaceLoginScript(std::string(kAccept) + "\nLogout=hold");
        // What the account windows' logout sends.
        ASSERT_TRUE(::PostMessageW(MainWindow(), 1674, 0, 1));
        ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("logout held"); }));
    } else {
        ReplaceLoginScript("Login=hold\nAccount=kd-user");
        ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
        ASSERT_TRUE(WaitForStartUpLoginToEnd());
        PostLogin();
        ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("login held"); }));
        // A start-up login asked for now would be held in its status query.
        ReplaceLoginScript("Login=hold\nStatus=hold\nAccount=kd-user");
        ASSERT_TRUE(::PostMessageW(MainWindow(), kAutoLoginMessage, 0, 0));
    }
    PostLogin();
    PostLogin();
    WaitForPostedMessages();
    EXPECT_EQ(RunningAgents(ProgramFolder()).size(), 1u);

    ReplaceLoginScript(kAccept);
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    const int signIns = running == RunningFlow::PartnerLogout ? 2 : 1;
    ASSERT_TRUE(WaitUntil([&] { return StatisticsEvents(kLoginEventText) == signIns; }));
    // A second login run would start as soon as the first has returned: the
    // window's thread is given the time of one more box before the count.
    WaitForPostedMessages();
    ASSERT_TRUE(WaitUntil([&] { return RunningAgents(ProgramFolder()).empty(); }));
    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>(signIns, 1));
    EXPECT_EQ(StatisticsEvents(kLoginEventText), signIns);
    // The start-up login found the partner login: no login window after it.
    // After the logout, and in the interactive case, exactly one.
    EXPECT_EQ(LibraryCalls("login 0"), running == RunningFlow::StartUpLogin ? 0 : 1);
    // Every agent loads the library once: the start-up login's, then the
    // logout's and the login's, or the interactive login's.
    const int agents = running == RunningFlow::StartUpLogin    ? 1
                       : running == RunningFlow::PartnerLogout ? 3
                                                               : 2;
    EXPECT_EQ(LibraryCalls("load"), agents);
}

INSTANTIATE_TEST_SUITE_P(During, OneLoginAtATimeTest,
                         ::testing::Values(RunningFlow::StartUpLogin, RunningFlow::PartnerLogout,
                                           RunningFlow::InteractiveLogin),
                         [](const auto& info) { return std::string(FlowName(info.param)); });

// An agent killed before it answered is a failed login, whatever token the
// settings file holds then: here the partner token of the session that was
// signed out, put back while the agent shows its login window.
TEST_F(LoginFlowTest, AKilledAgentSignsNobodyIn) {
    RememberPartnerLogin("kd-user");
    StartAndWaitShown();
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(); }));
    const std::wstring oldToken = ProgramSetting(L"Set", L"KDToken");
    ASSERT_FALSE(oldToken.empty());
    ASSERT_TRUE(WaitForStartUpLoginToEnd());
    ASSERT_TRUE(::PostMessageW(MainWindow(), 1674, 0, 1));
    ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("logout 0") && SignedOut(); }));
    ASSERT_TRUE(WaitUntil([&] { return RunningAgents(ProgramFolder()).empty(); }));

    WriteLoginScript("Login=hang");
    ClickPersonal();
    ASSERT_TRUE(WaitUntil([&] { return LoginLibraryCalled("login hangs"); }));
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", oldToken, SettingsPath()));
    const std::vector<pid_t> agents = RunningAgents(ProgramFolder(), "-l");
    ASSERT_EQ(agents.size(), 1u);
    ::kill(agents[0], SIGKILL);
    ASSERT_TRUE(WaitForStartUpLoginToEnd());
    EXPECT_EQ(PartnerLoginCodes(), std::vector<int>{1});
    EXPECT_TRUE(SignedOut());

    // The next login works, through the login window.
    WriteLoginScript(kAccept);
    ASSERT_TRUE(WaitUntil([&] {
        if (!LoginLibraryCalled("login 0")) ClickPersonal();
        return SignedIn();
    }));
    EXPECT_TRUE(LoginLibraryCalled("login 0"));
    EXPECT_EQ(PartnerLoginCodes(), (std::vector<int>{1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Network, SignOutTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Down" : "Up"; });

}  // namespace
}  // namespace mainprogram
