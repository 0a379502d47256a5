// Resident memory of the main program per download: one running QvrsWork
// signs in through a first download from its catalogue page, then downloads
// N more documents (default 20) one after the other. After each download
// the program's resident memory is sampled once its threads are back to
// what they were after the first one (the download's own threads and
// windows have ended). It prints each sample and the growth per download:
// (resident after the last download - resident after the sign-in download)
// / N, goal below 0.5 MiB. Needs a display:
//   xvfb-run -a build/bin/folioka_download_memory [--downloads N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "process_figures.h"
#include "soak_session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFirstDocument = 3001;
constexpr double kGoalMiBPerDownload = 0.5;
// Safety net for the settling after a download; the sample is taken as
// soon as the threads are back.
constexpr auto kSettleBound = std::chrono::seconds(30);
constexpr auto kAskPause = std::chrono::milliseconds(2500);

}  // namespace

int main(int argc, char** argv) {
    int downloads = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc) {
            downloads = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--downloads N]\n", argv[0]);
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (downloads < 1 || !display || !*display) {
        std::fprintf(stderr, "needs a display (xvfb-run -a) and at least one download\n");
        return 2;
    }
    soak::SoakSession session;
    if (!session.Start()) {
        std::fprintf(stderr, "download memory: %s\n", session.Error().c_str());
        return 2;
    }
    const long startKiB = soak::ReadProcessFigures(session.ProgramPid()).residentKiB;
    if (!session.Download(kFirstDocument)) {
        std::fprintf(stderr, "download memory: %s\n", session.Error().c_str());
        return 2;
    }
    const soak::ProcessFigures signedIn = soak::ReadProcessFigures(session.ProgramPid());
    auto settled = [&] {
        const auto bound = Clock::now() + kSettleBound;
        soak::ProcessFigures now = soak::ReadProcessFigures(session.ProgramPid());
        while (now.threads > signedIn.threads && Clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = soak::ReadProcessFigures(session.ProgramPid());
        }
        return now;
    };
    const long baseKiB = settled().residentKiB;
    std::printf("download memory: start page %.1f MiB, after the sign-in download %.1f MiB\n",
                startKiB / 1024.0, baseKiB / 1024.0);
    long lastKiB = baseKiB;
    for (int n = 1; n <= downloads; ++n) {
        // The program takes one request per two seconds (the sign-in's
        // request counts from when it proceeded): the page asks no sooner.
        std::this_thread::sleep_for(kAskPause);
        if (!session.Download(kFirstDocument + n)) {
            std::fprintf(stderr, "download memory: %s\n", session.Error().c_str());
            session.Close();
            return 2;
        }
        const soak::ProcessFigures now = settled();
        std::printf("download %2d: %.1f MiB (%+.2f MiB), %d threads\n", n, now.residentKiB / 1024.0,
                    (now.residentKiB - lastKiB) / 1024.0, now.threads);
        lastKiB = now.residentKiB;
    }
    const int exitCode = session.Close();
    const double perDownload = (lastKiB - baseKiB) / 1024.0 / downloads;
    std::printf("growth per download over %d downloads: %.3f MiB (goal below %.1f): %s\n",
                downloads, perDownload, kGoalMiBPerDownload,
                perDownload < kGoalMiBPerDownload ? "met" : "NOT met");
    std::printf("program exit code %d\n", exitCode);
    return perDownload < kGoalMiBPerDownload && exitCode == 0 ? 0 : 1;
}
