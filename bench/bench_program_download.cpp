// Five 200 MB downloads started from a catalogue page in the running main
// program, against five parallel "curl" runs fetching the same files.
//
// BM_ProgramDownloadsVsCurl: the program (its own folder, the local document
// service as its deployment, the stand-in login library answering "accept")
// signs in through a first small download the page asks for while signed
// out; then the page asks for five documents whose addresses name files of
// the benchmark's sendfile server. The page may ask once per two seconds, so
// the service holds its first allowance answer until the page has asked for
// all five: their transfers then run together. Our time runs from the first
// temporary file appearing until all five files lie complete under their
// final names (flushed, as the downloader promises); curl's from the start of
// five processes until each has written and flushed its file. Counters: both
// times, their ratio (ours / curl; goal at most 1.1) and the program's peak
// resident memory growth per active download in MiB (goal below 4). Needs a
// display, e.g.
//   xvfb-run -a bash scripts/bench.sh ProgramDownloads
#if __has_include("standin_fixture.h") && __has_include("local_service.h")

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "local_service.h"
#include "curl_reference.h"
#include "sendfile_server.h"
#include "standin_fixture.h"
#include "win32/standin.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(300);
constexpr int kDownloads = 5;
constexpr off_t kFileBytes = off_t(200) * 1000 * 1000;
// Longer than the page takes to ask for all five (one call per 2.1 s),
// shorter than the program's request time-out.
constexpr double kHoldFirstAllowanceSeconds = 9.0;

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string JsonText(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// Asks for document 300 (signing in on the way), waits for "/go", then asks
// for 301 to 305, 2.1 s apart.
std::string BenchPage() {
    Json::Value calls(Json::arrayValue);
    for (int id = 300; id <= 300 + kDownloads; ++id) {
        Json::Value request;
        request["id"] = std::to_string(id);
        request["filename"] = "big" + std::to_string(id) + ".bin";
        request["expensesType"] = "免费";
        calls.append(JsonText(request));
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>bench<script>\n"
           "function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }\n"
           "window.addEventListener('load', async function () {\n"
           "  external.CallFunction('', 'loadCompleteNotice', '{}');\n"
           "  var calls = " +
           JsonText(calls) +
           ";\n"
           "  external.CallFunction('', 'downFile', calls[0]);\n"
           "  while ((await fetch('/go')).status != 200) await pause(100);\n"
           "  await pause(2100);\n"
           "  for (var i = 1; i < calls.length; ++i) {\n"
           "    external.CallFunction('', 'downFile', calls[i]);\n"
           "    await pause(2100);\n"
           "  }\n"
           "});\n"
           "</script></body></html>";
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

bool Complete(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(path, error) == static_cast<uintmax_t>(kFileBytes) && !error;
}

double CurlSeconds(const std::vector<std::string>& urls, const std::string& folder) {
    std::filesystem::create_directories(folder);
    const auto start = Clock::now();
    std::vector<std::thread> runs;
    std::vector<char> ok(urls.size(), 0);
    for (size_t i = 0; i < urls.size(); ++i)
        runs.emplace_back([&, i] {
            ok[i] =
                benchsupport::CurlAndFlush(urls[i], folder + "/curl" + std::to_string(i) + ".bin");
        });
    for (auto& run : runs) run.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (char each : ok)
        if (!each) return -1;
    return seconds;
}

struct Run {
    std::string error;
    double seconds = 0;
    double growthMiBPerDownload = 0;
};

Run ProgramRun(const std::string& work, testsupport::LocalService& service,
               const benchsupport::SendfileServer& server, const std::vector<std::string>& urls) {
    Run run;
    const std::string downloads = work + "/drive_d/QvrsWork/DownLoad";
    Json::Value config;
    for (int i = 0; i < kDownloads; ++i) {
        Json::Value& doc = config["documents"][std::to_string(301 + i)];
        doc["title"] = "big" + std::to_string(301 + i);
        doc["url"] = urls[size_t(i)];
    }
    Json::Value page;
    page["path"] = "/exelist/1-0-0-0-0-0.html";
    page["count"] = -1;
    page["body"] = BenchPage();
    page["content_type"] = "text/html; charset=utf-8";
    if (!service.Control("POST", "/config", config).isObject() || !service.Script(page))
        return {"the local service refused the set-up"};

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("WIN32_STANDIN_ROOT=" + work + "/root");
    env.push_back("FOLIOKA_DEPLOY_INI=" + work + "/deploy.ini");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = work + "/program/QvrsWork";
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {"the main program did not start"};

    auto finish = [&](Run result) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return result;
    };
    const auto deadline = Clock::now() + kBound;
    // Signed in once the first download has been reported.
    while (service.Requests("/user/downsuc.html").empty()) {
        if (Clock::now() > deadline) return finish({"the program did not sign in and download"});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Json::Value hold;
    hold["path"] = "/user/downinfo.html";
    hold["delay"] = kHoldFirstAllowanceSeconds;
    Json::Value go;
    go["path"] = "/go";
    go["count"] = -1;
    go["status"] = 200;
    go["body"] = "go";
    if (!service.Script(hold)) return finish({"scripts refused"});
    // Before the page may go on: the transfers start from a warm cache.
    if (!server.WarmFiles()) return finish({"the served files could not be read"});
    if (!service.Script(go)) return finish({"scripts refused"});

    std::vector<std::string> targets;
    for (int i = 0; i < kDownloads; ++i)
        targets.push_back(downloads + "/big" + std::to_string(301 + i) + ".bin");
    long baseKiB = ResidentKiB(pid);
    long peakKiB = baseKiB;
    Clock::time_point started{};
    bool running = false;
    for (;;) {
        if (Clock::now() > deadline) return finish({"the downloads did not end"});
        const long now = ResidentKiB(pid);
        if (!running) {
            baseKiB = now;
            for (const std::string& target : targets)
                if (Exists(target + ".dat")) running = true;
            if (running) started = Clock::now();
        } else {
            peakKiB = std::max(peakKiB, now);
            bool all = true;
            for (const std::string& target : targets) all = all && Complete(target);
            if (all) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.growthMiBPerDownload = (peakKiB - baseKiB) / 1024.0 / kDownloads;
    return finish(run);
}

void BM_ProgramDownloadsVsCurl(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const std::string work = testsupport::MakeTempFolder("bench-program-download-");
    win32::UseStandinRoot(work + "/root");
    std::vector<win32::DriveEntry> drives = win32::Drives();
    for (win32::DriveEntry& drive : drives)
        if (drive.letter == L'D') drive.posixRoot = work + "/drive_d";
    std::filesystem::create_directories(work + "/drive_d");
    win32::SetDrives(drives);
    std::filesystem::create_directories(work + "/root/kdsdk2");
    testsupport::WriteFileBytes(work + "/root/kdsdk2/script.ini", "[Answer]\nLogin=accept\n");
    std::filesystem::create_directories(work + "/program");
    for (const char* file :
         {"QvrsWork", "libKDQvrsWorkCef.so", "libTallyo.so", "KDSDK", "libKDSDK2.so"})
        if (Exists(ProgramFolder() + "/" + file))
            std::filesystem::copy_file(ProgramFolder() + "/" + file, work + "/program/" + file);

    // Sparse files: the server sends them from memory, never from the disk,
    // and each side finds them warm in the cache (WarmFiles).
    const std::string served = work + "/served";
    std::filesystem::create_directories(served);
    benchsupport::SendfileServer server;
    std::vector<std::string> urls;
    for (int i = 0; i < kDownloads; ++i) {
        const std::string name = "big" + std::to_string(i) + ".bin";
        const int fd = ::open((served + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, kFileBytes) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized) {
            state.SkipWithError("cannot make the served files");
            return;
        }
        urls.push_back(name);
    }
    testsupport::LocalService service;
    if (!server.Start(served) || !service.Start({"--write-deploy", work + "/deploy.ini"})) {
        state.SkipWithError("the servers did not start");
        return;
    }
    for (auto& url : urls) url = server.Url(url);

    const Run ours = ProgramRun(work, service, server, urls);
    const double curl =
        ours.error.empty() && server.WarmFiles() ? CurlSeconds(urls, work + "/curl") : -1;
    service.Stop();
    server.Stop();
    testsupport::RemoveTree(work);
    if (!ours.error.empty() || curl <= 0) {
        state.SkipWithError(ours.error.empty() ? "a curl run failed" : ours.error.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(ours.seconds);
    state.counters["ours_s"] = ours.seconds;
    state.counters["curl_s"] = curl;
    state.counters["time_ratio"] = ours.seconds / curl;
    state.counters["growth_MiB_per_download"] = ours.growthMiBPerDownload;
}
BENCHMARK(BM_ProgramDownloadsVsCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

#endif
