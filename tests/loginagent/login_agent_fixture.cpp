/*
 * Sets up and drives a login agent that runs as a separate process for each test. SetUp builds a
 * program folder in the scratch area holding the agent, its library and its deployment file. Tests
 * then write the answer script and session files into the library folder, start the agent with
 * posix_spawn and wait a bounded time for its exit status. Calls reads the lines of calls.log from
 * the library folder, and these lines are printed when the agent overruns. The stored token lives
 * in config.dpt beside the agent and is read and written through ScrambledIniFile.
 */
#include "login_agent_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "login_agent.h"
#include "scrambled_ini_file.h"
#include "wait_for_state.h"

extern char** environ;

namespace {

// Hard links keep the program's own path in the test's folder (the agent
// finds its library and settings there); a copy where linking is refused.
void Place(const std::string& name, const std::string& folder) {
    const std::string from = testsupport::HelperPath(name);
    const std::string to = folder + "/" + name;
    if (::link(from.c_str(), to.c_str()) == 0) return;
    // The copy is made executable next, since the agent is run from this folder.
    testsupport::WriteFileBytes(to, testsupport::ReadFileBytes(from));
    ::chmod(to.c_str(), 0755);
}

}  // namespace

void LoginAgentTest::SetUp() {
    StandinTest::SetUp();
    ::unsetenv("FOLIOKA_DEPLOY_INI");  // the deployment file beside the agent
    program_ = Scratch() + "/program";
    // mkdir must succeed, so the folder must not already exist in the scratch area.
    ASSERT_EQ(::mkdir(program_.c_str(), 0755), 0);
    // All three files sit side by side in program_, where StartAgent runs the agent.
    for (const char* name : {"KDSDK", "libKDSDK2.so", "deploy.ini"}) Place(name, program_);
}

void LoginAgentTest::TearDown() {
    // The window is closed before the base teardown so that it does not outlive the test.
    CloseMainWindow();
    StandinTest::TearDown();
}

void LoginAgentTest::CloseMainWindow() {
    // Nulling the handle makes a second call do nothing.
    if (mainWindow_) DestroyWindow(mainWindow_);
    mainWindow_ = nullptr;
}

void LoginAgentTest::ShowMainWindow() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = kMainWindowClass;
    // The result is not checked, so if the class is already registered from an earlier call the
    // window is still created.
    RegisterClassExW(&cls);
    mainWindow_ = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_POPUP | WS_VISIBLE, 100,
                                  80, 1000, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mainWindow_, nullptr);
}

void LoginAgentTest::WriteScript(const std::string& lines) {
    ::mkdir(LibraryFolder().c_str(), 0755);
    // The given lines become the [Answer] section. The folder is made first and its error is
    // ignored, so an existing folder is fine.
    testsupport::WriteFileBytes(LibraryFolder() + "/script.ini", "[Answer]\n" + lines + "\n");
}

void LoginAgentTest::SignIn(const std::string& account) {
    ::mkdir(LibraryFolder().c_str(), 0755);
    // SignedIn looks only for this file.
    testsupport::WriteFileBytes(LibraryFolder() + "/session.ini",
                                "[Session]\nAccount=" + account + "\n");
}

bool LoginAgentTest::SignedIn() const {
    // Only the file's presence counts, not its contents.
    return ::access((LibraryFolder() + "/session.ini").c_str(), F_OK) == 0;
}

int LoginAgentTest::RunAgent(const std::vector<std::string>& arguments) {
    const pid_t pid = StartAgent(arguments);
    // A failed start gives -1000, the same value WaitForAgent returns when the agent overruns.
    return pid < 0 ? -1000 : WaitForAgent(pid);
}

pid_t LoginAgentTest::StartAgent(const std::vector<std::string>& arguments) {
    const std::string path = program_ + "/KDSDK";
    // argv[0] is the program path, the arguments follow, and the list ends in nullptr as
    // posix_spawn requires. The pointers stay valid because path and arguments outlive the call.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // environ is passed so the agent inherits this process's environment, including the variable
    // unset in SetUp.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "the agent could not be started";
        return -1;
    }
    return pid;
}

int LoginAgentTest::WaitForAgent(pid_t pid) {
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child is still running. The wait gives up after
    // kAgentBound and then prints the library's calls.
    const bool ended = testsupport::WaitForState(
        [&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, kAgentBound,
        [this] { return "  the library's calls: " + testing::PrintToString(Calls()) + "\n"; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // An agent that overruns is killed and reaped, so no process is left behind.
        ADD_FAILURE() << "the agent did not end";
        return -1000;
    }
    // Returns the exit code on a normal exit. On a signal it returns -2000 minus the signal
    // number, so an agent ended by SIGSEGV (11) gives -2011.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

std::vector<std::string> LoginAgentTest::Calls() const {
    std::vector<std::string> calls;
    // A missing file yields an empty list.
    std::ifstream in(LibraryFolder() + "/calls.log");
    std::string line;
    while (std::getline(in, line)) calls.push_back(line);
    return calls;
}

void LoginAgentTest::ResetLibrary() {
    // Errors from unlink are ignored, so files that are not there are fine.
    for (const char* name : {"script.ini", "session.ini", "calls.log"}) {
        ::unlink((LibraryFolder() + "/" + name).c_str());
    }
}

std::wstring LoginAgentTest::SettingsPath() const {
    // Returned in Windows form because ScrambledIniFile takes wide paths.
    return win32::ToWindowsPath(program_ + "/config.dpt");
}

std::wstring LoginAgentTest::StoredToken() const {
    return ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", SettingsPath());
}

void LoginAgentTest::StoreToken(const std::wstring& token) {
    // A failed ASSERT here ends only this method, and the calling test continues.
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", token, SettingsPath()));
}
