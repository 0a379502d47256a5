/*
 * Runs the main program as a child process in a run folder, against one local service shared by
 * all cases. SetUp maps drive D: into the run folder, resets or starts the service, copies its
 * deployment there, aims two hosts at localhost and links the program files. Programs a case
 * starts go into started_ and are killed in TearDown. Sharing fixtures keep one program and root
 * across cases in a static record, reused while it runs, the service's deployment is unchanged and
 * only its main window shows. Helpers read the login library's files, /proc, the service's request
 * log and the program's files.
 */
#include "main_program_fixture.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "scrambled_ini_file.h"
#include "win32/standin.h"
#include "screen_grab.h"
#include "wait_for_state.h"

// Source of the environment a started program inherits, minus the entries StartProgram sets
// itself.
extern char** environ;

namespace mainprogram {

namespace {

// The deployment the shared service wrote when it started.
std::string& ServiceDeployment() {
    // Kept across cases. It is written only when the service is started, so a reset keeps the text
    // of the last start, and it is emptied when a start fails.
    static std::string text;
    return text;
}

// Puts the shared service in its start state, starting it when it does not
// run or does not answer.
::testing::AssertionResult ResetOrStartService(testsupport::LocalService& service) {
    // A running service that answers the reset keeps its deployment, and a null answer counts as
    // none. A fresh start writes its deployment into a temporary folder, which is read and then
    // removed.
    if (service.Running() && !service.Control("POST", "/reset").isNull())
        return ::testing::AssertionSuccess();
    const std::string folder = testsupport::MakeTempFolder("mainprogram-service");
    const bool started = service.Start({"--write-deploy", folder + "/deploy.ini"});
    ServiceDeployment() = started ? testsupport::ReadFileBytes(folder + "/deploy.ini") : "";
    testsupport::RemoveTree(folder);
    if (!started) return ::testing::AssertionFailure() << service.Error();
    return ::testing::AssertionSuccess();
}

// The program the cases of a sharing fixture run against.
struct SharedRun {
    std::string root;        // its stand-in root, which holds its run folder
    std::string deployment;  // the service's deployment it was started against
    // -1 means no shared program is running.
    pid_t pid = -1;
};

SharedRun& Shared() {
    static SharedRun run;
    return run;
}

std::string SharedRunFolder() { return Shared().root + "/run"; }

}  // namespace

::testing::AssertionResult MainProgramTest::StartOrResetService(const std::string& deployFile) {
    const ::testing::AssertionResult ready = ResetOrStartService(Service());
    if (!ready) return ready;
    // Copied into each case's deployment file, since a reset service leaves its text unchanged
    // while the run folder may be new.
    testsupport::WriteFileBytes(deployFile, ServiceDeployment());
    return ::testing::AssertionSuccess();
}

testsupport::LocalService& MainProgramTest::Service() {
    // One service for every case of the fixture; TearDownTestSuite stops it.
    static testsupport::LocalService shared;
    return shared;
}

void MainProgramTest::TearDownTestSuite() { Service().Stop(); }

void MainProgramTest::SetUp() {
    StandinTest::SetUp();
    const char* display = std::getenv("DISPLAY");
    // GTEST_SKIP returns from SetUp, leaving the rest of it undone.
    if (!display || !*display) GTEST_SKIP() << "the main program needs a display";
    // A case of its own runs in its scratch folder; a sharing case switches to the shared root's
    // run folder below.
    runFolder_ = Scratch();
    if (sharesProgram_) {
        // A reused program returns here, because ReuseSharedProgram has already set the folders
        // and reset the service.
        if (ReuseSharedProgram()) return;
        // Any shared program that is left is killed and its root removed before a new root is
        // made.
        EndSharedProgram(true);
        Shared().root = testsupport::MakeTempFolder("standin-shared-");
        ShareRoot(Shared().root);
        runFolder_ = SharedRunFolder();
        std::filesystem::create_directories(runFolder_);
    }
    // Drive D:, where the download folder goes, is a folder of this test,
    // not the user's home; it reports the most free space, so it stays the
    // largest drive whatever else is written meanwhile.
    std::vector<win32::DriveEntry> drives = win32::Drives();
    for (win32::DriveEntry& drive : drives) {
        if (drive.letter != L'D') continue;
        drive.posixRoot = runFolder_ + "/drive_d";
        // 1ULL << 50 bytes in total (1 PiB) with 1ULL << 49 free is far beyond any real drive,
        // which keeps D: the largest.
        drive.totalBytes = 1ULL << 50;
        drive.freeBytes = 1ULL << 49;
        std::filesystem::create_directories(drive.posixRoot);
    }
    win32::SetDrives(drives);
    deployFile_ = runFolder_ + "/deploy.ini";
    // An ASSERT in SetUp stops here on failure, before any host is set or the program folder is
    // laid out.
    ASSERT_TRUE(StartOrResetService(deployFile_));
    // Recorded so that a later case can tell the service was started anew.
    if (sharesProgram_) Shared().deployment = ServiceDeployment();
    // Public host names that resolve here, without asking a name server: a
    // failed login agent run is then not taken for a network outage.
    SetDeployValue("Host1", "localhost");
    SetDeployValue("Host2", "localhost");
    programFolder_ = LayOutProgramFolder();
    ASSERT_FALSE(programFolder_.empty());
}

// Lays out `program` in the run folder from TEST_HELPER_DIR, skips any file that was not built,
// and returns the folder's path.
std::string MainProgramTest::LayOutProgramFolder() {
    const std::string folder = runFolder_ + "/program";
    std::filesystem::create_directories(folder);
    for (const char* file : {"QvrsWork", "QvrsWorkNoSkin", "libKDQvrsWorkCef.so", "libTallyo.so",
                             "KDSDK", "libKDSDK2.so"}) {
        const std::string source = std::string(TEST_HELPER_DIR) + "/" + file;
        if (!std::filesystem::exists(source)) continue;
        // A second name for the built file where the folders share a file
        // system (no program writes into its own files), else a copy: the
        // programs are tens of megabytes, more in sanitizer builds, and
        // every test lays out a folder.
        std::error_code linkError;
        std::filesystem::create_hard_link(source, folder + "/" + file, linkError);
        // Without an error_code, copy_file throws on failure, which fails the case.
        if (linkError) std::filesystem::copy_file(source, folder + "/" + file);
    }
    // The program's own local pages.
    const std::string pages = std::string(TEST_HELPER_DIR) + "/html";
    if (std::filesystem::exists(pages))
        std::filesystem::copy(pages, folder + "/html", std::filesystem::copy_options::recursive);
    return folder;
}

// Takes over the shared program's folders before checking it. Reuse is refused when the program
// has ended, the service came back with another deployment, or a window besides the main one
// shows; on false, SetUp kills the program and starts afresh.
bool MainProgramTest::ReuseSharedProgram() {
    SharedRun& run = Shared();
    if (run.pid <= 0) return false;
    ShareRoot(run.root);
    runFolder_ = SharedRunFolder();
    deployFile_ = runFolder_ + "/deploy.ini";
    programFolder_ = runFolder_ + "/program";
    // waitpid returns the pid, reaping it, once the program has ended, or -1 when it is not a
    // child of this process; both count as ended.
    if (::waitpid(run.pid, nullptr, WNOHANG) != 0) {
        std::cout << "The shared program has ended; a new one is started.\n";
        run.pid = -1;
        return false;
    }
    // The reset comes first: a restart replaces ServiceDeployment, so the comparison then fails.
    if (!ResetOrStartService(Service()) || ServiceDeployment() != run.deployment) {
        std::cout << "The service was started anew; so is the shared program.\n";
        return false;
    }
    if (!OnlyMainWindowShown()) {
        std::cout << "The shared program shows more than its main window; a new one is "
                     "started.\n"
                  << testsupport::DescribeTopLevelWindows();
        return false;
    }
    // What a case changes outside the program: its local pages and the
    // shell's record.
    const std::string pages = std::string(TEST_HELPER_DIR) + "/html";
    // overwrite_existing is needed here, since the pages from the earlier case are already in
    // place.
    if (std::filesystem::exists(pages))
        std::filesystem::copy(pages, programFolder_ + "/html",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    // Emptied so the case sees only its own shell record.
    testsupport::WriteFileBytes(ShellRecordFile(), "");
    return true;
}

// The main window must be shown with the splash hidden. EnumWindows then visits every top-level
// window, and any visible one other than the main window makes this false.
bool MainProgramTest::OnlyMainWindowShown() const {
    if (!MainWindowShown()) return false;
    struct Search {
        HWND main;
        bool other;
    } search{MainWindow(), false};
    ::EnumWindows(
        [](HWND hwnd, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            if (hwnd != search->main && ::IsWindowVisible(hwnd)) search->other = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return !search.other;
}

pid_t MainProgramTest::SharedProgram(bool* started) {
    // `started` tells the caller whether this call started the program; a failed start leaves pid
    // at -1.
    SharedRun& run = Shared();
    *started = run.pid <= 0;
    if (run.pid > 0) return run.pid;
    // StartProgram also appends the pid to started_; because it is the last entry, removing it
    // below keeps TearDown from killing the shared program.
    run.pid = StartProgram();
    // It outlives the case: TearDown leaves it running.
    if (run.pid > 0) started_.pop_back();
    return run.pid;
}

void MainProgramTest::KeepSharedProgram(pid_t pid) {
    int status = 0;
    // waitpid returning 0 means the program is still running; otherwise the case fails, reporting
    // the exit code or signal.
    if (::waitpid(pid, &status, WNOHANG) == 0) return;
    // Ended (and reaped here): the next case starts a new one.
    Shared().pid = -1;
    ADD_FAILURE() << "the shared program has ended: "
                  << (WIFEXITED(status) ? "code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)));
}

// Without `kill`, a WM_CLOSE goes to the main window and the method waits up to kWaitBound for
// exit code 0. A program that does not end in time is killed and reaped, as is every program when
// `kill` is set. The record is reset even when no program exists.
void MainProgramTest::EndSharedProgram(bool kill) {
    SharedRun& run = Shared();
    if (run.pid > 0) {
        if (!kill) ::PostMessageW(::FindWindowW(kMainClass, kMainTitle), WM_CLOSE, 0, 0);
        int status = 0;
        pid_t done = 0;
        if (!kill) {
            testsupport::WaitForState(
                [&] { return (done = ::waitpid(run.pid, &status, WNOHANG)) != 0; }, kWaitBound,
                testsupport::DescribeTopLevelWindows, kServicePollInterval);
            EXPECT_TRUE(done == run.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the shared program's exit: "
                << (done != run.pid     ? std::string("it did not end")
                    : WIFEXITED(status) ? "code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)));
        }
        // With `kill` set, `done` stays 0, so the kill happens every time.
        if (done != run.pid) {
            ::kill(run.pid, SIGKILL);
            ::waitpid(run.pid, nullptr, 0);
        }
        // Agents it left in the login library end with it.
        for (pid_t agent : RunningAgents(SharedRunFolder() + "/program")) ::kill(agent, SIGKILL);
    }
    if (!run.root.empty()) testsupport::RemoveTree(run.root);
    run = SharedRun();
}

// Only the top level of the program folder is searched; an error stops the listing and keeps what
// was found so far.
std::vector<std::string> MainProgramTest::CrashReports() const {
    std::vector<std::string> reports;
    if (programFolder_.empty()) return reports;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(programFolder_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".dmp") reports.push_back(it->path().string());
    }
    return reports;
}

// The order is: crash reports before anything is killed, then the shared program on failure, then
// this case's own programs, then the base teardown.
void MainProgramTest::TearDown() {
    // A program that crashed wrote its report (backtrace, modules) beside
    // itself: a failed case shows it before the folder goes.
    if (HasFailure()) {
        for (const std::string& report : CrashReports())
            std::cout << "crash report " << report << ":\n"
                      << testsupport::ReadFileBytes(report) << std::endl;
    }
    // A failed case may leave the shared program in any state.
    if (sharesProgram_ && HasFailure()) EndSharedProgram(true);
    for (pid_t pid : started_) {
        // kill with signal 0 only tests that the pid exists; an unreaped child passes this test
        // too and is then reaped.
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    StandinTest::TearDown();
}

void MainProgramTest::SetCatalogueHost(const std::string& host) {
    SetDeployValue("CatalogueHost", host);
}

// Rewrites every line that starts with the key followed by "=", so Host1 leaves Host10 alone:
// "Host1=old" becomes "Host1=localhost". A key with no line is not added, and every line is
// written back ending in "\n".
void MainProgramTest::SetDeployValue(const std::string& key, const std::string& value) {
    std::ifstream in(deployFile_);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line))
        out << (line.rfind(key + "=", 0) == 0 ? key + "=" + value : line) << "\n";
    in.close();
    testsupport::WriteFileBytes(deployFile_, out.str());
}

void MainProgramTest::WriteLoginScript(const std::string& lines) {
    // The folder is made first, since a fresh root may not have it; the lines go under an [Answer]
    // header.
    std::filesystem::create_directories(Root() + "/kdsdk2");
    testsupport::WriteFileBytes(Root() + "/kdsdk2/script.ini", "[Answer]\n" + lines + "\n");
}

void MainProgramTest::RememberPartnerLogin(const std::string& account) {
    // Writes the library's session file; PartnerSignedIn tests only whether this file exists.
    std::filesystem::create_directories(Root() + "/kdsdk2");
    testsupport::WriteFileBytes(Root() + "/kdsdk2/session.ini",
                                "[Session]\nAccount=" + account + "\n");
}

bool MainProgramTest::PartnerSignedIn() const {
    return std::filesystem::exists(Root() + "/kdsdk2/session.ini");
}

std::vector<std::string> MainProgramTest::LoginLibraryCalls() const {
    // One call per line of calls.log; a missing file gives an empty list.
    std::vector<std::string> calls;
    std::ifstream in(Root() + "/kdsdk2/calls.log");
    std::string line;
    while (std::getline(in, line)) calls.push_back(line);
    return calls;
}

bool MainProgramTest::LoginLibraryCalled(const std::string& call) const {
    for (const std::string& line : LoginLibraryCalls())
        if (line == call) return true;
    return false;
}

std::vector<pid_t> MainProgramTest::RunningAgents(const std::string& programFolder,
                                                  const std::string& agentSwitch) {
    // Scans /proc for processes whose command line starts with the agent's path. cmdline separates
    // arguments with NUL bytes, so path plus NUL matches only that exact program name. The switch
    // test needs exactly one argument equal to the switch: "<folder>/KDSDK\0-l\0" matches "-l". An
    // empty switch matches any arguments.
    std::vector<pid_t> agents;
    DIR* proc = ::opendir("/proc");
    if (!proc) return agents;
    const std::string agent = programFolder + "/KDSDK" + '\0';
    while (dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers give 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process that ends while it is read fails the read (the stream
        // then throws): it is no longer running, so it is left out.
        std::string command;
        try {
            std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline");
            command.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        if (command.rfind(agent, 0) != 0) continue;
        if (agentSwitch.empty() || command.substr(agent.size()) == agentSwitch + '\0')
            agents.push_back(pid);
    }
    ::closedir(proc);
    return agents;
}

namespace {

// Whether a thread of this process carries this name.
bool HasThreadNamed(DWORD pid, const std::string& name) {
    // Linux keeps each thread's name in /proc/<pid>/task/<tid>/comm, cut to 15 characters;
    // "RunLoginAgent" fits within that.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) return false;
    bool found = false;
    while (dirent* entry = ::readdir(folder)) {
        // Skips the . and .. entries, and any other name starting with a dot.
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) found = true;
    }
    ::closedir(folder);
    return found;
}

}  // namespace

// Done once the library was loaded, no agent from the program folder is running, and no thread
// named RunLoginAgent remains in the main window's process. Returns false when that is not reached
// within WaitUntil's bound.
bool MainProgramTest::WaitForStartUpLoginToEnd() {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(MainWindow(), &pid);
    // The run's thread outlives the agent: it looks at the network after a
    // failed run and only then marks the run done.
    if (!WaitUntil([this, pid] {
            return LoginLibraryCalled("load") && RunningAgents(programFolder_).empty() &&
                   !HasThreadNamed(pid, "RunLoginAgent");
        }))
        return false;
    // The window's thread may still wait in the login's message loop, which
    // looks at the run's done mark after every message it handles. The
    // first message sent through that thread therefore ends the loop (and
    // the cover comes off), the second returns only once that is through.
    ::SendMessageW(MainWindow(), WM_NULL, 0, 0);
    ::SendMessageW(MainWindow(), WM_NULL, 0, 0);
    return true;
}

std::wstring MainProgramTest::ProgramSetting(const wchar_t* section, const wchar_t* key) const {
    return ScrambledIniFile::ReadConfigString(section, key,
                                              win32::ToWindowsPath(programFolder_ + "/config.dpt"));
}

std::vector<DownloadRecord> MainProgramTest::DownloadRecords(const std::string& userId) const {
    // The passphrase comes from the last DatabasePassphrase line of the deployment, cut after its
    // 19-character "DatabasePassphrase=" prefix and stripped of trailing carriage returns. The
    // function passed to the store returns `userId`.
    std::string passphrase;
    std::istringstream deploy(testsupport::ReadFileBytes(deployFile_));
    for (std::string line; std::getline(deploy, line);)
        if (line.rfind("DatabasePassphrase=", 0) == 0) passphrase = line.substr(19);
    while (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
    CSqliteDownLoadDB store(win32::ToWindowsPath(programFolder_ + "/db.dat"), passphrase,
                            [userId] { return userId; });
    // Rows come keyed by int, so the records follow key order.
    std::map<int, DownloadRecord> rows;
    store.BuildDownloadListJson(rows);
    std::vector<DownloadRecord> records;
    for (const auto& row : rows) records.push_back(row.second);
    return records;
}

// Counts lines starting with "event" that hold `text` as a whole tab-delimited field; a text in
// the last field, with no tab after it, is not counted.
int MainProgramTest::StatisticsEvents(const std::string& text) const {
    std::ifstream in(programFolder_ + "/tallyo-events.log");
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line.rfind("event", 0) == 0 && line.find("\t" + text + "\t") != std::string::npos)
            ++count;
    return count;
}

pid_t MainProgramTest::StartProgram(const std::string& programName) {
    // Copies the environment without the two variables set below, so neither appears twice, then
    // adds the root, the deployment file and the shell record. The program is spawned with no
    // arguments, and on success its pid goes into started_ so TearDown kills it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("WIN32_STANDIN_ROOT=", 0) == 0 ||
            entry.rfind("FOLIOKA_DEPLOY_INI=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("WIN32_STANDIN_ROOT=" + Root());
    env.push_back("FOLIOKA_DEPLOY_INI=" + deployFile_);
    env.push_back("WIN32_SHELL_RECORD=" + ShellRecordFile());
    std::vector<char*> envp;
    // envp points into `env`, which must stay alive until posix_spawn returns.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = programFolder_ + "/" + programName;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    started_.push_back(pid);
    return pid;
}

int MainProgramTest::WaitForExit(pid_t pid, std::chrono::milliseconds bound) {
    // Polls until `bound` passes. An exit gives its code and a signal gives -1; a timeout kills
    // and reaps the program and also gives -1.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(testsupport::kPollInterval);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

bool MainProgramTest::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds bound) {
    return testsupport::WaitForState(condition, bound, testsupport::DescribeTopLevelWindows,
                                     kServicePollInterval);
}

bool MainProgramTest::MainWindowShown() const {
    HWND main = MainWindow();
    if (!main || !::IsWindowVisible(main)) return false;
    // While the splash window of class CStartUp is still shown, the main window does not count as
    // shown.
    HWND splash = ::FindWindowW(L"CStartUp", nullptr);
    return !splash || !::IsWindowVisible(splash);
}

void MainProgramTest::Click(HWND window, int x, int y) {
    // Unlike a bare press and release, a move to the point comes first.
    const LPARAM at = MAKELPARAM(x, y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

HWND VisibleWindow(const wchar_t* windowClass) {
    // Null when the first window found of that class is hidden, even if another window of the
    // class is visible.
    HWND window = ::FindWindowW(windowClass, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

int CountWindows(const wchar_t* windowClass) {
    // Counts top-level windows whose class name matches exactly; a class name longer than 63
    // characters is cut short and never matches.
    struct Search {
        const wchar_t* windowClass;
        int count;
    } search{windowClass, 0};
    ::EnumWindows(
        [](HWND hwnd, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            wchar_t name[64] = {};
            ::GetClassNameW(hwnd, name, 64);
            if (std::wstring(name) == search->windowClass) ++search->count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

std::vector<std::pair<std::string, std::string>> MainProgramTest::BridgeReports() {
    // Each request the page's report() made to /bridge/report, as a function name and reply taken
    // from its query; a report that was sent again appears more than once.
    std::vector<std::pair<std::string, std::string>> reports;
    const Json::Value requests = Service().Requests("/bridge/report");
    for (const Json::Value& request : requests) {
        const std::string query = request["query"].asString();
        reports.emplace_back(testsupport::QueryValue(query, "fn"),
                             testsupport::QueryValue(query, "reply"));
    }
    return reports;
}

bool MainProgramTest::HasBridgeReport(const std::string& function, const std::string& reply) {
    for (const auto& [fn, answer] : BridgeReports())
        if (fn == function && answer == reply) return true;
    return false;
}

bool MainProgramTest::ServeStartPage(const std::string& html) {
    return ServePage(kStartPath, html);
}

bool MainProgramTest::ServePage(const std::string& path, const std::string& html) {
    // Scripts the service to answer `path` with this HTML.
    Json::Value script;
    script["path"] = path;
    script["count"] = -1;
    script["body"] = html;
    script["content_type"] = "text/html; charset=utf-8";
    return Service().Script(script);
}

void MainProgramTest::WriteLocalPage(const std::string& name, const std::string& html) {
    testsupport::WriteFileBytes(programFolder_ + "/html/qvrsbg/" + name, html);
}

HWND MainProgramTest::VisibleWindow(const wchar_t* windowClass) {
    HWND window = ::FindWindowW(windowClass, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

int MainProgramTest::ColourPixelsAtTop(HWND window, uint32_t colour, int rows) {
    // Counts pixels equal to `colour` in the top `rows` rows, at most the grab's height, and gives
    // 0 when the grab fails; the index is widened to size_t before multiplying.
    ScreenPixels grab;
    if (!GrabWindowPixels(window, grab)) return 0;
    int count = 0;
    for (int y = 0; y < std::min(rows, grab.height); ++y)
        for (int x = 0; x < grab.width; ++x)
            if (grab.pixels[static_cast<size_t>(y) * grab.width + x] == colour) ++count;
    return count;
}

bool MainProgramTest::StartPageLoaded() {
    // The reply "undefined" is what String makes of an absent value when report() sends it.
    return HasBridgeReport("loadCompleteNotice", "undefined");
}

std::string MainProgramTest::DownloadFolder() const {
    // Lies inside drive_d, the folder SetUp maps drive D: to.
    return runFolder_ + "/drive_d/QvrsWork/DownLoad";
}

int MainProgramTest::PageRequests(const std::string& path) {
    return static_cast<int>(Service().Requests(path).size());
}

}  // namespace mainprogram
