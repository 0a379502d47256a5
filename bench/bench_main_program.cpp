// The main program's start against a minimal WebKitGTK program.
//
// BM_MainProgramStartVsWebKit: time from starting QvrsWork (its own program
// folder, the local document service as its deployment) until its main
// window is shown with the catalogue start page loaded (the page's load
// announcement reached the service), against the minimal WebKitGTK program
// (bench/browser/webkit_minimal.c) loading the same page; then the resident
// memory of each program with all its processes (the web process included)
// after that first page. Counters: both times and their ratio, both memories
// in MiB and their ratio. Needs a display, e.g.
//   xvfb-run -a bash scripts/bench.sh MainProgramStart
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local_service.h"
#include "standin_fixture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(120);

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Resident memory of a process and all its descendants, in KiB.
long TreeResidentKiB(pid_t root) {
    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        DIR* proc = opendir("/proc");
        if (!proc) break;
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || tree.count(pid)) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (tree.count(parent)) {
                tree.insert(pid);
                grew = true;
            }
        }
        closedir(proc);
    }
    long total = 0;
    for (pid_t pid : tree) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) total += std::atol(line.c_str() + 6);
    }
    return total;
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool StartPageAnnounced(testsupport::LocalService& service) {
    for (const Json::Value& request : service.Requests("/bridge/report"))
        if (request["query"].asString().find("loadCompleteNotice") != std::string::npos)
            return true;
    return false;
}

void BM_MainProgramStartVsWebKit(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const std::string work = testsupport::MakeTempFolder("bench-main-");
    win32::UseStandinRoot(work + "/root");
    testsupport::LocalService service;
    if (!service.Start({"--write-deploy", work + "/deploy.ini"})) {
        state.SkipWithError("the local service did not start");
        return;
    }
    std::filesystem::create_directories(work + "/program");
    for (const char* file : {"QvrsWork", "libKDQvrsWorkCef.so"})
        std::filesystem::copy_file(ProgramFolder() + "/" + file, work + "/program/" + file);

    double ours = 0, webkit = 0;
    long oursKiB = 0, webkitKiB = 0;
    {
        const auto start = Clock::now();
        const pid_t pid = Spawn(
            work + "/program/QvrsWork", {},
            {"WIN32_STANDIN_ROOT=" + work + "/root", "FOLIOKA_DEPLOY_INI=" + work + "/deploy.ini"});
        bool ready = false;
        while (pid > 0 && !ready && Clock::now() - start < kBound) {
            HWND main = FindWindowW(L"QvrsWorkFrameWndClassKD", L"Folioka办公(Kedo)");
            ready = main && IsWindowVisible(main) && StartPageAnnounced(service);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        if (ready) oursKiB = TreeResidentKiB(pid);
        if (pid > 0) End(pid);
        if (!ready) {
            state.SkipWithError("the main program did not show its start page");
            return;
        }
    }
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string url = service.Base("catalogue") + "/exelist/1-0-0-0-0-0.html";
        const auto start = Clock::now();
        const pid_t pid =
            Spawn(ProgramFolder() + "/webkit_minimal", {url}, {"WEBKIT_MINIMAL_STAY=1"}, fds[1]);
        close(fds[1]);
        std::string line;
        char c = 0;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        webkit = std::chrono::duration<double>(Clock::now() - start).count();
        if (line == "loadend") webkitKiB = TreeResidentKiB(pid);
        close(fds[0]);
        if (pid > 0) End(pid);
        if (line != "loadend") {
            state.SkipWithError("the minimal program did not load the page");
            return;
        }
    }
    service.Stop();
    testsupport::RemoveTree(work);
    for (auto _ : state) state.SetIterationTime(ours);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["webkit_ms"] = webkit * 1e3;
    state.counters["time_ratio"] = ours / webkit;
    state.counters["ours_MiB"] = oursKiB / 1024.0;
    state.counters["webkit_MiB"] = webkitKiB / 1024.0;
    state.counters["memory_ratio"] = webkitKiB ? static_cast<double>(oursKiB) / webkitKiB : 0;
}
BENCHMARK(BM_MainProgramStartVsWebKit)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
