// The main program's start against a minimal WebKitGTK program.
//
// BM_MainProgramStartVsWebKit: QvrsWork (in a program folder of its own,
// emptied before each run, with the local document service over TLS as its
// deployment) against the minimal WebKitGTK program (bench/browser/
// webkit_minimal.c) loading the same catalogue start page, in alternating
// pairs with the same environment (bench/startup_comparison.h): the first
// load end, the page painted on the screen (for the main program, the main
// window showing the page after the splash) and the peak memory of each
// whole process tree, with medians and worst ratios. Needs a display, e.g.
//   xvfb-run -a bash scripts/bench.sh MainProgramStart
// FOLIOKA_STARTUP_PAIRS sets the number of pairs (10 by default).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "bench_process.h"
#include "bench_standin.h"
#include "local_service.h"
#include "startup_comparison.h"

namespace {

constexpr int kPairs = 10;
const char* const kProgramFiles[] = {"QvrsWork", "libKDQvrsWorkCef.so"};

// Links (or copies) the program's files into `folder`.
bool PlaceProgram(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* file : kProgramFiles) {
        const std::string from = benchsupport::ProgramFolder() + "/" + file;
        const std::string to = folder + "/" + file;
        std::filesystem::create_hard_link(from, to, error);
        if (error) {
            error.clear();
            std::filesystem::copy_file(from, to, error);
        }
        if (error) return false;
    }
    return true;
}

void BM_MainProgramStartVsWebKit(benchmark::State& state) {
    const benchsupport::ScopedBenchFolder workFolder("bench-main-");
    const std::string& work = workFolder.Path();
    testsupport::LocalService service;
    if (!benchsupport::StartServiceForStartup(state, service, work + "/deploy.ini")) return;

    benchsupport::StartupProgram ours;
    ours.env = {"FOLIOKA_DEPLOY_INI=" + work + "/deploy.ini"};
    // A program folder of its own per run: the settings file, the
    // database and the logs it writes there start fresh each time.
    ours.prepare = [](const std::string& run) {
        return PlaceProgram(run + "/program") ? run + "/program/QvrsWork" : std::string();
    };
    benchsupport::CompareStartup(state, service, ours, benchsupport::MinimalWebKitProgram(service),
                                 kPairs);
    service.Stop();
}
BENCHMARK(BM_MainProgramStartVsWebKit)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
