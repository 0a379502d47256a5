// Fifty starts of the main program in a row against the local document
// service.
//
// BM_FiftyStartsShowTheWindow: each start must show the main window with the
// catalogue start page painted on the screen (the root window's capture of
// the window's browser area shows the page's background, also under the
// program's cover) within 10 s; the program is then closed through its
// window and must end. A start that misses the 10 s is watched up to 60 s,
// so a slow start is told from one that never shows its page. Counters: the
// starts shown within 10 s, the late ones, the ones never shown, the slowest
// and the median time to the painted page. Reports are written beside the
// run and named on the error output: at 10 s for every start not yet shown
// (what the program's main window showed, the requests the local service
// received during the start, the program's processes, its web and network
// processes included, with the state of each of their threads, read without
// stopping them), and at 60 s for a start never shown the same with the
// stacks of all threads of each process (gdb).
// Needs a display, e.g.
//   xvfb-run -a bash scripts/bench.sh FiftyStarts
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local_service.h"
#include "standin_fixture.h"

// Xlib last: its macros (None, Status) would change the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 50;
constexpr auto kShowBound = std::chrono::seconds(10);
// A start that missed its bound is watched this long before it counts as
// never showing the page: a slow start is told from a hung one.
constexpr auto kHangBound = std::chrono::seconds(60);
constexpr auto kExitBound = std::chrono::seconds(20);
constexpr unsigned long kPageBackground = 0xF5F7FB;  // the catalogue's background

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& outputFile = std::string()) {
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool Ended(pid_t pid, Clock::duration bound) {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The page's background as the screen shows it, also under the program's
// grey cover (a notice of the silent login may come up over the page): the
// same colour darkened evenly.
bool PageBackground(unsigned long pixel) {
    const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    if ((pixel & 0xffffff) == kPageBackground) return true;
    return r <= g && g <= b && b - r >= 2 && b - r <= 7 && b >= 0x60;
}

// Pixels of the page's background the screen shows in the rectangle (every
// second pixel of every second row).
long ScreenPixelsOf(Display* display, const RECT& r) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, width, height,
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    long count = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) count += PageBackground(XGetPixel(image, x, y));
    XDestroyImage(image);
    return count;
}

// The main window is shown and its browser area shows the painted page.
bool PagePainted(Display* display) {
    HWND main = FindWindowW(L"QvrsWorkFrameWndClassKD", L"Folioka办公(Kedo)");
    RECT r{};
    if (!main || !IsWindowVisible(main) || !GetWindowRect(main, &r)) return false;
    const RECT browser{r.left, r.top + 52, r.right, r.bottom};
    const long sampled =
        ((browser.right - browser.left) / 2) * ((browser.bottom - browser.top) / 2);
    return ScreenPixelsOf(display, browser) * 4 > sampled;
}

// The processes started by `root`, and theirs: pid and the parent's pid
// from /proc.
std::vector<pid_t> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        all.emplace_back(std::stoi(name), parent);
    }
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i)
        for (auto [pid, parent] : all)
            if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c == '\0') c = ' ';
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Appends the stacks of every thread of `pid` to `report` (bounded: a gdb
// that does not come back is ended).
void AppendStacks(pid_t pid, const std::string& report) {
    const std::string stacks = report + ".gdb";
    const pid_t gdb = Spawn(
        {"gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"}, {}, stacks);
    if (gdb > 0 && !Ended(gdb, std::chrono::seconds(60))) {
        kill(gdb, SIGKILL);
        waitpid(gdb, nullptr, 0);
    }
    std::ifstream in(stacks);
    std::ofstream out(report, std::ios::app);
    out << "\n==== stacks of " << pid << " (" << ProcFile(pid, "comm") << ")\n" << in.rdbuf();
    std::filesystem::remove(stacks);
}

// The threads of `pid`: name, state and the kernel function a sleeping one
// waits in. Read from /proc, without stopping the process.
void AppendThreadStates(pid_t pid, std::ofstream& out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string tid = task.path().filename().string();
        const std::string stat = ProcFile(pid, ("task/" + tid + "/stat").c_str());
        const size_t close = stat.rfind(')');
        const char state =
            close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        out << "      " << tid << " " << ProcFile(pid, ("task/" + tid + "/comm").c_str()) << " "
            << state << " " << ProcFile(pid, ("task/" + tid + "/wchan").c_str()) << "\n";
    }
}

// What a start without a painted page shows after `seconds`: the main
// window's state, the service's requests since `since`, every process of the
// program with its state and its threads' states, and with `stacks` the
// stacks of all their threads (gdb stops each process meanwhile).
void WriteFailureReport(const std::string& report, pid_t pid, testsupport::LocalService& service,
                        Json::Value::LargestInt since, double seconds, bool stacks) {
    std::vector<pid_t> processes{pid};
    for (pid_t child : Descendants(pid)) processes.push_back(child);
    {
        std::ofstream out(report);
        out << "no painted page after " << seconds << " s\n";
        HWND main = FindWindowW(L"QvrsWorkFrameWndClassKD", L"Folioka办公(Kedo)");
        RECT r{};
        if (main) GetWindowRect(main, &r);
        out << "main window: " << (main ? "found" : "none")
            << (main && IsWindowVisible(main) ? ", visible" : ", not visible") << " at " << r.left
            << "," << r.top << " " << r.right - r.left << "x" << r.bottom - r.top << "\n";
        out << "requests during the start:\n";
        const Json::Value requests =
            service.Control("GET", "/requests?since=" + std::to_string(since))["requests"];
        if (!requests.isArray()) out << "  (the service's record could not be read)\n";
        for (const Json::Value& request : requests)
            out << "  " << request["role"].asString() << " " << request["method"].asString() << " "
                << request["path"].asString() << " -> " << request["status"].asInt() << "\n";
        out << "processes:\n";
        for (pid_t p : processes) {
            out << "  " << p << " " << ProcFile(p, "cmdline").substr(0, 160) << "\n    "
                << ProcFile(p, "stat") << "\n    threads:\n";
            AppendThreadStates(p, out);
        }
    }
    if (stacks)
        for (pid_t p : processes) AppendStacks(p, report);
}

// The sequence number of the service's latest recorded request.
Json::Value::LargestInt LastRequest(testsupport::LocalService& service) {
    const Json::Value requests = service.Requests();
    return requests.empty() ? 0 : requests[requests.size() - 1]["seq"].asLargestInt();
}

void BM_FiftyStartsShowTheWindow(benchmark::State& state) {
    const char* displayName = std::getenv("DISPLAY");
    Display* display = displayName && *displayName ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const std::string work = testsupport::MakeTempFolder("bench-starts-");
    win32::UseStandinRoot(work + "/root");
    testsupport::LocalService service;
    if (!service.Start({"--write-deploy", work + "/deploy.ini"})) {
        state.SkipWithError("the local service did not start");
        XCloseDisplay(display);
        return;
    }
    std::filesystem::create_directories(work + "/program");
    for (const char* file : {"QvrsWork", "libKDQvrsWorkCef.so", "KDSDK", "libKDSDK2.so"})
        if (std::filesystem::exists(ProgramFolder() + "/" + file))
            std::filesystem::copy_file(ProgramFolder() + "/" + file, work + "/program/" + file);

    std::vector<double> times;
    std::vector<int> late, never;  // painted after the bound; not within kHangBound
    for (int start = 0; start < kStarts; ++start) {
        const Json::Value::LargestInt since = LastRequest(service);
        const auto begun = Clock::now();
        const pid_t pid = Spawn(
            {work + "/program/QvrsWork"},
            {"WIN32_STANDIN_ROOT=" + work + "/root", "FOLIOKA_DEPLOY_INI=" + work + "/deploy.ini"});
        bool shown = false;
        bool noted = false;  // the state at the bound is written down
        const std::string report = work + "/start-" + std::to_string(start);
        while (pid > 0 && !shown && Clock::now() - begun < kHangBound) {
            shown = PagePainted(display);
            if (!shown && !noted && Clock::now() - begun > kShowBound) {
                noted = true;
                WriteFailureReport(report + "-at-10s.txt", pid, service, since,
                                   std::chrono::duration<double>(Clock::now() - begun).count(),
                                   false);
            }
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        if (shown) times.push_back(seconds);
        if (shown && seconds > std::chrono::duration<double>(kShowBound).count()) {
            late.push_back(start);
            std::fprintf(stderr, "start %d painted its page only after %.1f s; state at 10 s: %s\n",
                         start, seconds, (report + "-at-10s.txt").c_str());
        } else if (!shown) {
            never.push_back(start);
            if (pid > 0) {
                WriteFailureReport(report + ".txt", pid, service, since, seconds, true);
                std::fprintf(stderr,
                             "start %d showed no painted page within %.0f s; report: %s.txt\n",
                             start, seconds, report.c_str());
            }
        }
        if (pid <= 0) continue;
        if (HWND main = FindWindowW(L"QvrsWorkFrameWndClassKD", L"Folioka办公(Kedo)"))
            PostMessageW(main, WM_CLOSE, 0, 0);
        if (!Ended(pid, kExitBound)) {
            std::fprintf(stderr, "start %d did not end after its close; killed\n", start);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Whatever the killed program left (its browser's web process) goes too.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    service.Stop();
    XCloseDisplay(display);
    if (never.empty() && late.empty()) testsupport::RemoveTree(work);

    std::sort(times.begin(), times.end());
    const double slowest = times.empty() ? 0 : times.back();
    const double median = times.empty() ? 0 : times[times.size() / 2];
    for (auto _ : state) state.SetIterationTime(slowest);
    state.counters["starts"] = kStarts;
    state.counters["shown"] = static_cast<double>(times.size() - late.size());
    state.counters["late"] = static_cast<double>(late.size());
    state.counters["never"] = static_cast<double>(never.size());
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["median_ms"] = median * 1e3;
    for (const auto& [name, list] : {std::pair{"late", &late}, std::pair{"never", &never}}) {
        if (list->empty()) continue;
        std::string which;
        for (int f : *list) which += (which.empty() ? "" : ",") + std::to_string(f);
        std::fprintf(stderr, "starts %s: %s (of %d)\n", name, which.c_str(), kStarts);
    }
}
BENCHMARK(BM_FiftyStartsShowTheWindow)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
