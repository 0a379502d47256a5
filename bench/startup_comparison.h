// A fair start-up comparison of one of our programs with the minimal WebKitGTK
// program (bench/browser/webkit_minimal.c), both loading the same catalogue
// page of the local document service over TLS.
//
// Both programs get the same environment: no accessibility bridge, no GL, and
// per run a fresh folder whose cache, data and stand-in root folders they
// use. The two alternate over several pairs (which of the two goes first
// alternates too) under the same display. Each run measures, from the
// program's start:
//   - the first load end: the time the service recorded the page's own
//     report of its load event (the page reports it the same way in both
//     programs);
//   - the page painted: the first capture of the screen that shows the
//     page's background over a large area;
//   - the peak resident memory of the program's whole process tree (web
//     processes included), sampled until a second after both.
// The counters: the medians of each figure for both programs, and the median
// and the worst (largest) ratio of ours to the minimal program's per pair.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {
class LocalService;
}

namespace benchsupport {

struct StartupProgram {
    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;  // besides the common environment
    // When set, called before each run with the run's fresh folder; it
    // places the program there and returns its path (empty on failure).
    std::function<std::string(const std::string& runFolder)> prepare;
};

struct StartupRun {
    double loadEndMs = 0;
    double paintedMs = 0;
    double peakMiB = 0;
};

// Starts the local service with TLS; false (and an error on `state`) when
// the service or the display is missing.
bool StartServiceForStartup(benchmark::State& state, testsupport::LocalService& service,
                            const std::string& deployIni);
// The page both programs load.
std::string StartupPageUrl(testsupport::LocalService& service);
// The minimal program, set up for the same page.
StartupProgram MinimalWebKitProgram(testsupport::LocalService& service);

// Runs `pairs` pairs and sets the counters on `state`.
void CompareStartup(benchmark::State& state, testsupport::LocalService& service,
                    const StartupProgram& ours, const StartupProgram& webkit, int pairs);

}  // namespace benchsupport
