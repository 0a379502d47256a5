// The login agent as the main program runs it: a real process, the stand-in
// login library beside it, the settings file in its folder.
#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "login_agent_fixture.h"
#include "wait_for_state.h"

namespace {

// Stored before every run, so a run that leaves the settings untouched ends with exactly this
// text; it also starts with "KD2.", which is why TokenAfter::New checks more than the prefix.
constexpr wchar_t kStaleToken[] = L"KD2.stale-token-of-an-earlier-run";
// An empty call list means the library was never even loaded: no "load" line appears in its
// record.
const std::vector<std::string> kNoCalls;

// New is a fresh token with the "KD2." prefix, at least 10 characters long and unlike kStaleToken;
// Stale is kStaleToken left untouched; Empty is a cleared token.
enum class TokenAfter { New, Stale, Empty };

// Builds the expected record of one load followed by `calls` repeated `times` times. For example,
// Repeat({"init 0", "status 0"}, 4) gives nine entries: load, then four init/status pairs, because
// the library is loaded once while the refresh tries again.
std::vector<std::string> Repeat(const std::vector<std::string>& calls, int times) {
    std::vector<std::string> all{"load"};
    for (int i = 0; i < times; ++i) all.insert(all.end(), calls.begin(), calls.end());
    return all;
}

// Every switch against the scripted answers, with and without the main
// window: the exit code, what the library was asked and the token left in
// the settings file. A token from an earlier run is there before each run.
TEST_F(LoginAgentTest, SwitchesAnswersAndMainWindow) {
    // One row of the table: the switches, whether the main window and an earlier sign-in exist,
    // and the library's script, then the expected exit code, token, library calls and sign-in
    // state.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool mainWindow;
        bool signedInBefore;
        std::string script;
        int exitCode;
        TokenAfter token;
        std::vector<std::string> calls;
        bool signedInAfter;
    };
    // The call record when nobody is signed in and the dialog is accepted: the status is asked
    // once before the login and once after it, the second time for the new token.
    const std::vector<std::string> loginAccepted{"load", "init 0", "status 0", "login 0",
                                                 "status 0"};
    // In the rows, exit code 1 marks success, 255 is the agent's -1, and a failed refresh gives 0.
    const std::vector<Case> cases = {
        {"login accepted",
         {"-l"},
         true,
         false,
         "Login=accept\nAccount=alice",
         1,
         TokenAfter::New,
         loginAccepted,
         true},
        {"switch in capitals",
         {"-L"},
         true,
         false,
         "Login=accept",
         1,
         TokenAfter::New,
         loginAccepted,
         true},
        {"further arguments ignored",
         {"-l", "-o"},
         true,
         false,
         "Login=accept",
         1,
         TokenAfter::New,
         loginAccepted,
         true},
        {"login cancelled",
         {"-l"},
         true,
         false,
         "Login=cancel",
         255,
         TokenAfter::Empty,
         {"load", "init 0", "status 0", "login 1"},
         false},
        {"already signed in: no dialog",
         {"-l"},
         true,
         true,
         "Login=cancel",
         1,
         TokenAfter::New,
         {"load", "init 0", "status 0"},
         true},
        {"signed in with a short token",
         {"-l"},
         true,
         true,
         "TokenBytes=9",
         255,
         TokenAfter::Empty,
         {"load", "init 0", "status 0"},
         true},
        {"status query fails",
         {"-l"},
         true,
         false,
         "Login=accept\nStatus=fail",
         255,
         TokenAfter::Empty,
         {"load", "init 0", "status 1", "login 0", "status 1"},
         true},
        {"login without the main window",
         {"-l"},
         false,
         false,
         "Login=accept",
         255,
         TokenAfter::Stale,
         kNoCalls,
         false},
        {"editor login",
         {"-ll"},
         true,
         false,
         "Login=accept",
         1,
         TokenAfter::New,
         loginAccepted,
         true},
        {"editor login without the main window",
         {"-LL"},
         false,
         false,
         "Login=accept",
         255,
         TokenAfter::Stale,
         kNoCalls,
         false},
        {"refresh signed in",
         {"-s"},
         true,
         true,
         "",
         1,
         TokenAfter::New,
         {"load", "init 0", "status 0"},
         true},
        {"refresh signed out: one try",
         {"-s"},
         true,
         false,
         "",
         0,
         TokenAfter::Empty,
         {"load", "init 0", "status 0"},
         false},
        {"refresh with a 9-byte token four times",
         {"-s"},
         true,
         true,
         "TokenBytes=9",
         0,
         TokenAfter::Empty,
         Repeat({"init 0", "status 0"}, 4),
         true},
        {"refresh with a 10-byte token",
         {"-S"},
         true,
         true,
         "TokenBytes=10",
         1,
         TokenAfter::New,
         {"load", "init 0", "status 0"},
         true},
        {"refresh status fails",
         {"-s"},
         true,
         true,
         "Status=fail",
         0,
         TokenAfter::Empty,
         {"load", "init 0", "status 1"},
         true},
        {"refresh without the main window",
         {"-s"},
         false,
         true,
         "",
         255,
         TokenAfter::Stale,
         kNoCalls,
         true},
        {"logout without the main window",
         {"-o"},
         false,
         true,
         "",
         0,
         TokenAfter::Empty,
         {"load", "init 0", "logout 0"},
         false},
        {"logout result is the exit code",
         {"-O"},
         true,
         true,
         "LogoutResult=7",
         7,
         TokenAfter::Empty,
         {"load", "init 0", "logout 7"},
         false},
        {"close",
         {"-c"},
         false,
         true,
         "",
         1,
         TokenAfter::Stale,
         {"load", "init 0", "close 0"},
         true},
        {"close refused",
         {"-c"},
         true,
         true,
         "CloseResult=3",
         0,
         TokenAfter::Stale,
         {"load", "init 0", "close 3"},
         true},
        {"unknown switch: the library is not loaded",
         {"-x"},
         true,
         true,
         "",
         255,
         TokenAfter::Stale,
         kNoCalls,
         true},
        {"no switch", {}, true, true, "", 255, TokenAfter::Stale, kNoCalls, true},
    };
    // Each row starts from the same state. ResetLibrary comes first, since it empties the login
    // state that SignIn then writes. The script is written last, so the reset does not wipe it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLibrary();
        StoreToken(kStaleToken);
        if (c.mainWindow) ShowMainWindow();
        if (c.signedInBefore) SignIn("bob");
        WriteScript(c.script);

        EXPECT_EQ(RunAgent(c.arguments), c.exitCode);

        const std::wstring token = StoredToken();
        switch (c.token) {
            case TokenAfter::New:
                // rfind at position 0 matches only at the start, so this tests the prefix; on
                // failure the token is printed in UTF-8.
                EXPECT_EQ(token.rfind(L"KD2.", 0), 0u) << win32::ToUtf8(token);
                EXPECT_NE(token, kStaleToken);
                EXPECT_GE(token.size(), 10u);
                break;
            case TokenAfter::Stale:
                EXPECT_EQ(token, kStaleToken);
                break;
            case TokenAfter::Empty:
                EXPECT_EQ(token, L"");
                break;
        }
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(SignedIn(), c.signedInAfter);
        // Closed after every row, so a following row without the main window really runs without
        // it.
        CloseMainWindow();
    }
}

}  // namespace

namespace {

// Without the library every task ends as if its entry point were missing,
// and no token is left over from before.
TEST_F(LoginAgentTest, MissingLibrary) {
    // Removing the library from the program folder makes every load fail; the ASSERT stops the
    // test if the file was not there to remove.
    ASSERT_EQ(::unlink((ProgramFolder() + "/libKDSDK2.so").c_str()), 0);
    ShowMainWindow();
    SignIn("bob");
    // Refresh answers 0 and close keeps the earlier token, while the other tasks answer 255 and
    // clear it.
    const struct {
        const char* argument;
        int exitCode;
        TokenAfter token;
    } cases[] = {
        {"-l", 255, TokenAfter::Empty}, {"-ll", 255, TokenAfter::Empty},
        {"-s", 0, TokenAfter::Empty},   {"-o", 255, TokenAfter::Empty},
        {"-c", 255, TokenAfter::Stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Stored again before each run, since the runs before it cleared the token.
        StoreToken(kStaleToken);
        EXPECT_EQ(RunAgent({c.argument}), c.exitCode);
        EXPECT_EQ(StoredToken(), c.token == TokenAfter::Stale ? kStaleToken : L"");
    }
    // Checked once after all runs: the record stays empty because no run got as far as loading.
    EXPECT_EQ(Calls(), kNoCalls);
}

// A token that cannot be written is no login: the settings file's place is
// taken by a folder.
TEST_F(LoginAgentTest, FailedSettingsWriteIsAFailure) {
    // A folder at the settings file's path makes the write fail while its name stays taken.
    ASSERT_EQ(::mkdir((ProgramFolder() + "/config.dpt").c_str(), 0755), 0);
    ShowMainWindow();
    SignIn("bob");
    // These are the failure codes of a refresh (0) and of a login (255) in the table above.
    EXPECT_EQ(RunAgent({"-s"}), 0);
    EXPECT_EQ(RunAgent({"-l"}), 255);
}

// The library's login window, as a person sees it, over the main window.
TEST_F(LoginAgentTest, LoginWindowSnapshot) {
    ShowMainWindow();
    const std::string png = Scratch() + "/login-window.png";
    // The script key Snapshot gives the library the path of the PNG to write.
    WriteScript("Snapshot=" + png);
    EXPECT_EQ(RunAgent({"-l"}), 255);  // the snapshot closes the window as cancelled
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load", "init 0", "status 0", "login 1"}));
    // A surface that failed to load is still returned, so its status is checked before its size is
    // read.
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    // 360 by 250 is the window size also used for the centring check further down.
    EXPECT_EQ(cairo_image_surface_get_width(image), 360);
    EXPECT_EQ(cairo_image_surface_get_height(image), 250);
    cairo_surface_destroy(image);
    // When KDSDK2_SNAPSHOT_COPY is set, the snapshot's bytes are also written to the path it
    // names.
    if (const char* keep = std::getenv("KDSDK2_SNAPSHOT_COPY")) {
        testsupport::WriteFileBytes(keep, testsupport::ReadFileBytes(png));
    }
}

}  // namespace

namespace {

// A login that never ends keeps the agent running until it is killed, and
// leaves no token behind.
TEST_F(LoginAgentTest, HangingLoginRunsUntilKilled) {
    ShowMainWindow();
    StoreToken(kStaleToken);
    WriteScript("Login=hang");
    // Started rather than run, since RunAgent would itself end a run that goes beyond kAgentBound.
    const pid_t pid = StartAgent({"-l"});
    ASSERT_GT(pid, 0);
    // Polls until the library's last recorded call is "login hangs"; on a timeout the third
    // function adds the record to the message.
    ASSERT_TRUE(testsupport::WaitForState(
        [&] { return !Calls().empty() && Calls().back() == "login hangs"; }, kAgentBound,
        [&] { return "  the library's calls: " + testing::PrintToString(Calls()) + "\n"; }))
        << "the login never started";
    // waitpid with WNOHANG returns 0 while the child is still running.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still running
    ::kill(pid, SIGKILL);
    // A killed agent reports -2000 - signal, here -2009.
    EXPECT_EQ(WaitForAgent(pid), -2000 - SIGKILL);
    // The stale token is already gone while the login hangs, since the killed agent writes nothing
    // after the kill.
    EXPECT_EQ(StoredToken(), L"");
}

}  // namespace

namespace {

// Polls FindWindowW for the login window by class and title, describing the top-level windows on a
// timeout. Each poll overwrites `window`, so a timeout returns null.
HWND WaitForLoginWindow(std::chrono::milliseconds bound) {
    HWND window = nullptr;
    testsupport::WaitForState(
        [&] { return (window = FindWindowW(L"KDSDK2LoginWnd", L"登录")) != nullptr; }, bound,
        testsupport::DescribeTopLevelWindows);
    return window;
}

// Posts a press and a release at client coordinates, with no mouse move before them.
void Click(HWND window, int x, int y) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Posts one WM_CHAR per UTF-16 unit; each character of the texts typed below fits in a single
// unit.
void Type(HWND window, const std::wstring& text) {
    for (wchar_t c : text) PostMessageW(window, WM_CHAR, WPARAM(c), 0);
}

// A person signs in through the window over the main window: account and
// password typed, "登录" pressed.
TEST_F(LoginAgentTest, PersonSignsInThroughTheWindow) {
    ShowMainWindow();
    // Started without waiting, so the test can work the window while the agent runs.
    const pid_t pid = StartAgent({"-l"});
    ASSERT_GT(pid, 0);
    HWND window = WaitForLoginWindow(kAgentBound);
    ASSERT_NE(window, nullptr);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    // (1000 - 360) / 2 = 320 and (700 - 250) / 2 = 225 put the 360 by 250 window at 420, 305.
    EXPECT_EQ(rect.left, 100 + (1000 - 360) / 2);  // centred over the main window
    EXPECT_EQ(rect.top, 80 + (700 - 250) / 2);
    // These are client coordinates in the 360 by 250 window: account field, password field, then
    // the login button.
    Click(window, 200, 77);  // account
    Type(window, L"王五");
    Click(window, 200, 117);  // password
    Type(window, L"secret");
    Click(window, 120, 184);  // "登录"
    // Exit code 1 is a completed login, as in the table.
    EXPECT_EQ(WaitForAgent(pid), 1);
    EXPECT_EQ(StoredToken().rfind(L"KD2.", 0), 0u);
    // The library keeps the typed account as its session, so this shows the typed text reached it
    // unchanged.
    EXPECT_EQ(testsupport::ReadFileBytes(LibraryFolder() + "/session.ini"),
              "[Session]\nAccount=王五\n");
}

}  // namespace
