// Runs the main program as the person would: its own program folder (a copy
// of the program and its browser sub-process), a fresh stand-in root, the
// local document service as its deployment, and the test's display. The test
// watches it from outside: its published windows, the service's request
// record (the catalogue pages report the page bridge's answers there) and
// its exit code.
#pragma once

#include <sys/types.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download_db.h"
#include "local_service.h"
#include "standin_fixture.h"

namespace mainprogram {

constexpr wchar_t kMainClass[] = L"QvrsWorkFrameWndClassKD";
constexpr wchar_t kMainTitle[] = L"Folioka办公(Kedo)";
constexpr char kStartPath[] = "/exelist/1-0-0-0-0-0.html";
// Safety net for every wait: the state is waited for, never a fixed time.
// A program's start takes a minute on a loaded machine with two cores.
constexpr auto kWaitBound = std::chrono::seconds(150);
constexpr std::chrono::milliseconds kServicePollInterval{50};

// A visible top-level window of the class (of any program on the stand-in
// root), or null.
HWND VisibleWindow(const wchar_t* windowClass);
// Top-level windows of the class, visible or not.
int CountWindows(const wchar_t* windowClass);

class MainProgramTest : public testsupport::StandinTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The cases of a suite share one local service (see Service()); it is
    // stopped after the last.
    static void TearDownTestSuite();

    // Lays out the folder the program runs from and returns its POSIX
    // path; this one copies the program and its neighbours from the build
    // folder into a folder of the test.
    virtual std::string LayOutProgramFolder();
    // Starts the program (or another build of it from the build folder);
    // returns its process id.
    pid_t StartProgram(const std::string& programName = "QvrsWork");

    // Fixtures whose cases do not disturb each other call this in their
    // constructor: their cases then run against one started program, as its
    // start (splash, main window, web process, first load) costs more than
    // most cases. A case finds it with only its main window shown and the
    // service in its start state; a program that ended, shows anything
    // else, or runs against a service that was started anew is replaced by
    // a new one, and a case that fails ends it.
    void ShareProgramAcrossCases() { sharesProgram_ = true; }
    // The shared program, started when none runs; `started` tells whether
    // this call started it (its start page and start-up login are then yet
    // to come).
    pid_t SharedProgram(bool* started);
    // The end of a case's use of the shared program: the program still
    // runs. It is closed, and its exit code checked, when the suite ends
    // (EndSharedProgram).
    void KeepSharedProgram(pid_t pid);
    // Closes the shared program and expects it to end with 0; with
    // `kill`, kills it instead. Its root and folders go with it.
    static void EndSharedProgram(bool kill);
    // Waits for the process to end; its exit code, or -1 when it did not end
    // within the bound (it is then killed) or died of a signal.
    int WaitForExit(pid_t pid, std::chrono::milliseconds bound = kWaitBound);

    // Polls until the condition holds or the bound passes. Most conditions
    // ask the local service for its request record, an HTTP request that
    // costs the service a thread and the record's text each time: they are
    // looked at every kServicePollInterval, which leaves the cores to the
    // programs under test.
    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds bound = kWaitBound);
    HWND MainWindow() const { return ::FindWindowW(kMainClass, kMainTitle); }
    // The main window visible with the splash gone.
    bool MainWindowShown() const;
    // Left click at client coordinates of a window of the program.
    static void Click(HWND window, int x, int y);

    // The page-bridge answers the catalogue pages reported, in order, as
    // (function, reply) pairs.
    std::vector<std::pair<std::string, std::string>> BridgeReports();
    bool HasBridgeReport(const std::string& function, const std::string& reply);
    // The start page loaded: it announced its load through the page bridge.
    bool StartPageLoaded();
    // GET requests of a catalogue path the service received.
    int PageRequests(const std::string& path);

    // The local service, in its start state when the case begins: its start
    // (a Python process, its certificates) takes seconds on a loaded
    // machine, so one is started for the suite and put back to its start
    // state (POST /reset) before each case; each case gets a fresh copy of
    // the deployment it wrote.
    static testsupport::LocalService& Service();
    // Replaces the catalogue address of the program's deployment.
    void SetCatalogueHost(const std::string& host);
    const std::string& ProgramFolder() const { return programFolder_; }
    // The crash reports (".dmp") the program wrote into its folder.
    std::vector<std::string> CrashReports() const;
    // Where the program's shell opens are recorded (nothing is opened).
    std::string ShellRecordFile() const { return runFolder_ + "/shell-record.txt"; }
    // The folder of the program's run: its deployment, program folder,
    // drive D: and shell record. The case's scratch folder, or the shared
    // program's folder.
    const std::string& RunFolder() const { return runFolder_; }
    // POSIX folder of the program's download folder (on its drive D:, a
    // folder of the test).
    std::string DownloadFolder() const;
    // Serves this page in place of the catalogue start page.
    bool ServeStartPage(const std::string& html);
    // Replaces one value of the program's deployment ("Key=value" lines).
    void SetDeployValue(const std::string& key, const std::string& value);

    // The stand-in login library: its scripted answer ([Answer] lines), a
    // partner login remembered from an earlier run, whether one is kept
    // now, and its calls so far ("load", "init 0", "login 0", ...).
    void WriteLoginScript(const std::string& lines);
    void RememberPartnerLogin(const std::string& account);
    bool PartnerSignedIn() const;
    std::vector<std::string> LoginLibraryCalls() const;
    bool LoginLibraryCalled(const std::string& call) const;
    // The login agents of a program folder that run now, optionally only
    // those started with this switch.
    static std::vector<pid_t> RunningAgents(const std::string& programFolder,
                                            const std::string& agentSwitch = std::string());
    // Waits until the silent login that the first page load starts has run
    // its agent to the end and the window has taken it in: its end removes
    // the cover, which must not land in the middle of what a test does next.
    bool WaitForStartUpLoginToEnd();
    // The download records of this user in the program's record database,
    // read through the program's own reader (once the program has ended).
    std::vector<DownloadRecord> DownloadRecords(const std::string& userId) const;
    // One value of the program's settings file; empty when unset.
    std::wstring ProgramSetting(const wchar_t* section, const wchar_t* key) const;
    // The statistics events the program reported with this text.
    int StatisticsEvents(const std::string& text) const;

    // Serves this page at a path of the service, on every role.
    bool ServePage(const std::string& path, const std::string& html);
    // Replaces one of the program's local pages ("abouts.html",
    // "downloads.html") in its program folder.
    void WriteLocalPage(const std::string& name, const std::string& html);

    // A visible top-level window of the program with this class.
    static HWND VisibleWindow(const wchar_t* windowClass);
    // The grey cover over the main window is up.
    static bool CoverShown() { return VisibleWindow(L"CCoverWndClass") != nullptr; }
    // Pixels of this colour (0xRRGGBB) the screen shows in the window's top
    // `rows` rows: how a test sees that a page rendered.
    static int ColourPixelsAtTop(HWND window, uint32_t colour, int rows);

private:
    // Puts the shared service in its start state (starting it when it does
    // not run or does not answer) and writes its deployment to `deployFile`.
    static ::testing::AssertionResult StartOrResetService(const std::string& deployFile);
    // Takes over the shared program for this case when it runs in its start
    // state against the service's current start.
    bool ReuseSharedProgram();
    // Only the main window is shown, with the splash gone.
    bool OnlyMainWindowShown() const;

    bool sharesProgram_ = false;
    std::string runFolder_;
    std::string deployFile_;
    std::string programFolder_;
    std::vector<pid_t> started_;
};

}  // namespace mainprogram
