#include "soak_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "download_db.h"
#include "soak_pages.h"
#include "standin_fixture.h"
#include "win32/standin.h"
#include "win32/text.h"

// The process environment is read so it can be copied, with changes, into the spawned program's
// environment.
extern char** environ;

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
// Safety net for every wait: each waits for a state, never a fixed time.
constexpr auto kWaitBound = std::chrono::seconds(120);
// Each wait checks its condition at most every 100 ms, which comes to about 1200 checks before the
// 120 s bound.
constexpr auto kPollPause = std::chrono::milliseconds(100);
constexpr wchar_t kMainClass[] = L"QvrsWorkFrameWndClassKD";
constexpr wchar_t kMainTitle[] = L"Folioka办公(Kedo)";
constexpr char kStartPath[] = "/exelist/1-0-0-0-0-0.html";
// The main window's message that opens the download list.
constexpr UINT kOpenDownloadList = 1689;
// Size of the service's own documents (its "document_size").
constexpr uintmax_t kDocumentBytes = 49152;

// The condition is checked before the deadline, so a condition that already holds returns true at
// once. The function returns false only when the condition is still false once the deadline has
// passed.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kWaitBound;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

// Looks up a window by class alone, under any title. It is false when no such window exists or
// when it is hidden.
bool Visible(const wchar_t* windowClass) {
    HWND window = ::FindWindowW(windowClass, nullptr);
    return window && ::IsWindowVisible(window);
}

// The folder holding the running executable, read through /proc/self/exe. Start expects the
// program's files in this folder.
std::string ProgramBuildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Counts non-directory entries whose names end in `suffix`; an empty suffix counts every file. A
// folder that does not exist counts as 0.
int CountFiles(const std::string& folder, const std::string& suffix, bool recursive) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    int count = 0;
    auto counts = [&](const std::filesystem::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        // The suffix is compared against the tail of the name: "a.dat" against ".dat" compares the
        // 4 characters from position 1. A name shorter than the suffix never counts.
        return !entry.is_directory(error) && name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (recursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
            count += counts(entry);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            count += counts(entry);
    }
    return count;
}

}  // namespace

// A program still running is killed and then reaped with waitpid. Close sets pid_ to -1, so a
// program that was closed normally is not signalled here.
SoakSession::~SoakSession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    service_.Stop();
    if (!work_.empty()) testsupport::RemoveTree(work_);
}

// Stores the message for Error() and returns false, so callers can write `return Fail(...)`.
bool SoakSession::Fail(const std::string& error) {
    error_ = error;
    return false;
}

bool SoakSession::Start() {
    work_ = testsupport::MakeTempFolder("folioka-soak-");
    root_ = work_ + "/root";
    win32::UseStandinRoot(root_);
    // Drive D:, where the download folder goes, is a folder of the run that
    // reports the most free space, so it stays the largest drive.
    std::vector<win32::DriveEntry> drives = win32::Drives();
    // Only drive D is changed. All other entries keep what win32::Drives() reported.
    for (win32::DriveEntry& drive : drives) {
        if (drive.letter != L'D') continue;
        drive.posixRoot = work_ + "/drive_d";
        // The drive gets 2^50 bytes in total (1 PiB) and 2^49 bytes free.
        drive.totalBytes = 1ULL << 50;
        drive.freeBytes = 1ULL << 49;
        std::filesystem::create_directories(drive.posixRoot);
    }
    win32::SetDrives(drives);
    // This path lies under the posixRoot given to drive D above, so the two must change together.
    downloadFolder_ = work_ + "/drive_d/QvrsWork/DownLoad";
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The Windows-style temporary path is turned into a POSIX path so TemporaryFiles can count the
    // files in it.
    tempFolder_ = win32::ToPosixPath(temp);
    std::filesystem::create_directories(root_ + "/kdsdk2");
    testsupport::WriteFileBytes(root_ + "/kdsdk2/script.ini", "[Answer]\nLogin=accept\n");

    programFolder_ = work_ + "/program";
    std::filesystem::create_directories(programFolder_);
    const std::string build = ProgramBuildFolder();
    for (const char* file :
         {"QvrsWork", "libKDQvrsWorkCef.so", "libTallyo.so", "KDSDK", "libKDSDK2.so"}) {
        if (!std::filesystem::exists(build + "/" + file))
            return Fail(std::string("missing beside the soak run: ") + file);
        std::filesystem::copy_file(build + "/" + file, programFolder_ + "/" + file);
    }
    // The html pages are copied with the program, so the list-page patch below changes only this
    // run's copy and leaves the build's pages alone.
    std::filesystem::copy(build + "/html", programFolder_ + "/html",
                          std::filesystem::copy_options::recursive);

    deployFile_ = work_ + "/deploy.ini";
    if (!service_.Start({"--write-deploy", deployFile_}))
        return Fail("the local service did not start: " + service_.Error());
    // Host names that resolve here without a name server.
    {
        std::ifstream in(deployFile_);
        std::ostringstream out;
        for (std::string line; std::getline(in, line);) {
            // Everything after the six-character key is replaced, so "Host1=<anything>" becomes
            // "Host1=localhost".
            if (line.rfind("Host1=", 0) == 0 || line.rfind("Host2=", 0) == 0)
                line = line.substr(0, 6) + "localhost";
            out << line << "\n";
        }
        // The reader is closed before the same file is written over.
        in.close();
        testsupport::WriteFileBytes(deployFile_, out.str());
    }
    const std::string listPage = programFolder_ + "/html/qvrsbg/downloads.html";
    const std::string hooked = ListPageThatReportsAndCloses(testsupport::ReadFileBytes(listPage),
                                                            service_.Base("catalogue"));
    // An empty result means the page had no body end where the added lines could go.
    if (hooked.empty()) return Fail("the download-list page has no body end");
    testsupport::WriteFileBytes(listPage, hooked);
    Json::Value start;
    start["path"] = kStartPath;
    start["count"] = -1;
    start["body"] = CataloguePage();
    start["content_type"] = "text/html; charset=utf-8";
    if (!service_.Script(start)) return Fail("the service refused the start page");

    std::vector<std::string> env;
    // The environment is copied except for these two variables, so each appears exactly once,
    // holding this run's value set just below.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("WIN32_STANDIN_ROOT=", 0) != 0 &&
            entry.rfind("FOLIOKA_DEPLOY_INI=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("WIN32_STANDIN_ROOT=" + root_);
    env.push_back("FOLIOKA_DEPLOY_INI=" + deployFile_);
    // Shell opens are only recorded.
    env.push_back("WIN32_SHELL_RECORD=" + work_ + "/shell-record.txt");
    std::vector<char*> envp;
    // envp points into the strings of `env`, so `env` must stay alive until the spawn call.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = programFolder_ + "/QvrsWork";
    // FOLIOKA_PROGRAM_WRAPPER: a command (words split at blanks) that runs
    // the program, such as "heaptrack -o <file>" for a heap profile; the
    // figures then are the wrapper's.
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("FOLIOKA_PROGRAM_WRAPPER")) {
        std::istringstream split(wrapper);
        for (std::string word; split >> word;) words.push_back(word);
    }
    // The program path always comes last. With a wrapper, argv[0] is the wrapper's first word, and
    // posix_spawnp looks that word up in PATH.
    words.push_back(path);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // On failure pid_ is set back to -1, so the destructor does not signal an unrelated pid.
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        return Fail("the main program did not start");
    }
    // Start succeeds only when three things hold: the main window is visible, the CStartUp window
    // is no longer visible, and the page has sent its load report. TakeReports runs inside the
    // wait because pageLoaded_ only changes there.
    if (!WaitUntil([this] {
            TakeReports();
            HWND main = ::FindWindowW(kMainClass, kMainTitle);
            return main && ::IsWindowVisible(main) && !Visible(L"CStartUp") && pageLoaded_;
        }))
        return Fail("the main window with its start page did not come up");
    return true;
}

// Each path has its own cursor in seenSeq_, which starts at 0 on first use. The cursor moves to
// the highest seq returned: a cursor at 7 with replies numbered 8 and 9 becomes 9, so no request
// is taken twice.
Json::Value SoakSession::NewRequests(const std::string& path) {
    int& since = seenSeq_[path];
    const Json::Value reply =
        service_.Control("GET", "/requests?path=" + path + "&since=" + std::to_string(since));
    const Json::Value& requests = reply["requests"];
    for (const Json::Value& request : requests) since = std::max(since, request["seq"].asInt());
    return requests;
}

void SoakSession::TakeReports() {
    // Reports are counted rather than flagged, so CheckRecords can tell a duplicate report (count
    // 2) from a single one.
    for (const Json::Value& request : NewRequests("/user/downsuc.html"))
        ++reportsById_[request["form"]["fileid"].asString()];
    for (const Json::Value& request : NewRequests("/bridge/report")) {
        const std::string query = request["query"].asString();
        const std::string fn = testsupport::QueryValue(query, "fn");
        // The row count arrives in the "reply" query value. atoi turns a missing or non-numeric
        // value into 0.
        if (fn == kListedReport)
            listedRows_.push_back(std::atoi(testsupport::QueryValue(query, "reply").c_str()));
        if (fn == "loadCompleteNotice") pageLoaded_ = true;
    }
}

std::string SoakSession::DownloadFile(int id) const {
    // The service names its own documents "文档<id>", served as ".docx".
    return downloadFolder_ + "/文档" + std::to_string(id) + ".docx";
}

// The number of list reports is noted before the list opens. The check then reads the first report
// after that point, listedRows_[listsBefore], even if later ones arrived in the same poll.
bool SoakSession::Round(int id, int expectedRows) {
    if (!Download(id)) return false;
    const std::string key = std::to_string(id);
    const size_t listsBefore = listedRows_.size();
    HWND main = ::FindWindowW(kMainClass, kMainTitle);
    // PostMessageW returns without waiting for the message to be handled, so the list report is
    // awaited separately below.
    if (!main || !::PostMessageW(main, kOpenDownloadList, 0, 0))
        return Fail("the main window is gone");
    if (!WaitUntil([&] {
            TakeReports();
            return listedRows_.size() > listsBefore;
        }))
        return Fail("the download list did not show its records after document " + key);
    if (listedRows_[listsBefore] != expectedRows)
        return Fail("the download list showed " + std::to_string(listedRows_[listsBefore]) +
                    " rows, not " + std::to_string(expectedRows));
    // Both the list window and its cover must be gone before the next round starts.
    if (!WaitUntil([] { return !Visible(L"CDownLoadListClass") && !Visible(L"CCoverWndClass"); }))
        return Fail("the download list did not close");
    return true;
}

// The service is scripted to answer the catalogue page's poll once with status 200 and the id as
// the body.
bool SoakSession::Download(int id) {
    Json::Value next;
    next["path"] = kNextDocumentPath;
    next["status"] = 200;
    next["body"] = std::to_string(id);
    if (!service_.Script(next)) return Fail("the service refused the next document");
    const std::string key = std::to_string(id);
    if (!WaitUntil([&] {
            TakeReports();
            return reportsById_.count(key) != 0;
        }))
        return Fail("document " + key + " was not downloaded and reported");
    std::error_code error;
    // The file must be exactly kDocumentBytes long. A size error or any other size fails,
    // including a download that is still partial.
    if (std::filesystem::file_size(DownloadFile(id), error) != kDocumentBytes || error)
        return Fail("document " + key + " is not complete in the download folder");
    return true;
}

// Returns -1 when there is no running program or no main window. Otherwise it posts WM_CLOSE and
// polls waitpid with WNOHANG until the child is reaped. A program that ended by a signal also
// gives -1.
int SoakSession::Close() {
    HWND main = ::FindWindowW(kMainClass, kMainTitle);
    if (pid_ <= 0 || !main) return -1;
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes the first "DatabasePassphrase=" line and cuts off its 19-character key. Trailing carriage
// returns from CRLF files are removed. The result is empty when no such line exists.
std::string SoakSession::DatabasePassphrase() const {
    std::istringstream deploy(testsupport::ReadFileBytes(deployFile_));
    for (std::string line; std::getline(deploy, line);) {
        if (line.rfind("DatabasePassphrase=", 0) != 0) continue;
        std::string passphrase = line.substr(19);
        while (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
        return passphrase;
    }
    return std::string();
}

std::string SoakSession::CheckRecords(int firstId, int lastId) {
    // A final TakeReports picks up any report that arrived after the last wait ended.
    TakeReports();
    const std::string user =
        service_
            .Control("POST", "/config", Json::Value(Json::objectValue))["config"]["user"]["uuid"]
            .asString();
    // The database is opened with the passphrase from the deploy file and the service's current
    // user uuid, returned through the callback.
    CSqliteDownLoadDB store(win32::ToWindowsPath(programFolder_ + "/db.dat"), DatabasePassphrase(),
                            [user] { return user; });
    std::map<int, DownloadRecord> rows;
    store.BuildDownloadListJson(rows);
    std::map<std::string, int> recordsById;
    for (const auto& row : rows) ++recordsById[win32::ToUtf8(row.second.fileId)];
    // The expected count covers both ends, so ids 1 to 50 expect 50 records.
    const int expected = lastId - firstId + 1;
    std::ostringstream faults;
    if (static_cast<int>(rows.size()) != expected)
        faults << rows.size() << " records for " << expected << " downloads; ";
    for (int id = firstId; id <= lastId; ++id) {
        const std::string key = std::to_string(id);
        // operator[] adds a 0 entry for an id that has no record, so a missing record is reported
        // as "0 records".
        if (recordsById[key] != 1)
            faults << "document " << key << ": " << recordsById[key] << " records; ";
        if (reportsById_[key] != 1)
            faults << "document " << key << ": " << reportsById_[key] << " reports; ";
        std::error_code error;
        if (std::filesystem::file_size(DownloadFile(id), error) != kDocumentBytes || error)
            faults << "document " << key << ": file missing or short; ";
    }
    return faults.str();
}

// Counts each window EnumWindows reports, plus every window EnumChildWindows reports for it, into
// one int passed through LPARAM. The lambdas capture nothing, so they convert to the plain
// callback function pointers the API takes.
int SoakSession::ProgramWindows() {
    int count = 0;
    ::EnumWindows(
        [](HWND window, LPARAM total) -> BOOL {
            ++*reinterpret_cast<int*>(total);
            ::EnumChildWindows(
                window,
                [](HWND, LPARAM children) -> BOOL {
                    ++*reinterpret_cast<int*>(children);
                    return TRUE;
                },
                total);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

int SoakSession::TemporaryFiles() const {
    // The temporary folder is searched recursively and every file counts. In the download folder
    // only top-level ".dat" files count, and in the program folder only top-level ".tmp" files.
    return CountFiles(tempFolder_, "", true) + CountFiles(downloadFolder_, ".dat", false) +
           CountFiles(programFolder_, ".tmp", false);
}

}  // namespace soak
