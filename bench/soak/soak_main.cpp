// Soak run of the main program: one running QvrsWork, signed in, downloads a
// document from a catalogue page through the page bridge, waits for its
// record, opens and closes the download list, again and again for the given
// time (default 30 minutes). It samples the program's resident memory,
// threads and open descriptors, its web processes' memory and the temporary
// files after a warm-up and every minute, checks at the end that every
// download was recorded once, and prints a table and a verdict. Needs a
// display:
//   xvfb-run -a build/bin/folioka_soak [--minutes M] [--warmup-rounds N]
// or `bash scripts/bench.sh soak [minutes]`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "soak_report.h"
#include "soak_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstDocument = 1001;
constexpr auto kSampleEvery = std::chrono::minutes(1);
// How long threads, descriptors, windows and temporary files get to come back
// after the last round before the verdict (a quick download's progress window
// closes itself 20 s after its download); only a safety net, the run stops
// waiting as soon as they are back.
constexpr auto kSettleBound = std::chrono::seconds(60);
// The same for the web process of a closed list window before a sample.
constexpr auto kQuietBound = std::chrono::seconds(30);

struct Options {
    double minutes = 30;
    int warmUpRounds = 5;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--minutes") == 0 && hasValue) {
            options.minutes = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--warmup-rounds") == 0 && hasValue) {
            options.warmUpRounds = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return options.minutes > 0 && options.warmUpRounds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--minutes M] [--warmup-rounds N]\n", argv[0]);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    // Bounds for the whole run after the warm-up: the program keeps no
    // memory per download (goal: under 4 MiB over 30 minutes); the web
    // processes of a few hundred list windows may leave the engine's
    // high-water marks a little higher, nothing that grows with each round.
    const soak::Bounds bounds{4.0, 64.0};

    soak::SoakSession session;
    if (!session.Start()) {
        std::fprintf(stderr, "soak: %s\n", session.Error().c_str());
        return 2;
    }
    int rounds = 0;
    soak::Outcome outcome;
    auto round = [&] {
        if (!session.Round(kFirstDocument + rounds, rounds + 1)) {
            outcome.roundError = session.Error();
            return false;
        }
        ++rounds;
        return true;
    };
    Clock::time_point warmedUp;
    std::vector<soak::Sample> samples;
    auto sample = [&](const std::string& label) {
        // The closed list's web process ends a moment after its window:
        // samples are taken once only the main page's is left.
        const auto quietBy = Clock::now() + kQuietBound;
        while (soak::ReadWebProcesses(session.ProgramPid()).count > 1 && Clock::now() < quietBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        soak::Sample s;
        s.label = label;
        s.minutes =
            samples.empty()
                ? 0
                : std::chrono::duration<double, std::ratio<60>>(Clock::now() - warmedUp).count();
        s.rounds = rounds;
        s.program = soak::ReadProcessFigures(session.ProgramPid());
        s.web = soak::ReadWebProcesses(session.ProgramPid());
        s.temporaryFiles = session.TemporaryFiles();
        s.windows = soak::SoakSession::ProgramWindows();
        samples.push_back(s);
        const soak::Sample& last = samples.back();
        std::fprintf(stderr,
                     "soak: %s after %d rounds: program %.1f MiB (anon %.1f, shared %.1f, files "
                     "%.1f), %d threads, %d fds, %d windows\n",
                     last.label.c_str(), last.rounds, last.program.residentKiB / 1024.0,
                     last.program.anonymousKiB / 1024.0, last.program.sharedKiB / 1024.0,
                     last.program.filesKiB / 1024.0, last.program.threads, last.program.openFds,
                     last.windows);
        return last;
    };

    bool going = true;
    for (int i = 0; i < options.warmUpRounds && going; ++i) going = round();
    if (going) {
        warmedUp = Clock::now();
        sample("warm-up");
        const auto end =
            warmedUp + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double, std::ratio<60>>(options.minutes));
        auto nextSample = warmedUp + kSampleEvery;
        int minute = 1;
        while (going && Clock::now() < end) {
            going = round();
            if (going && Clock::now() >= nextSample) {
                sample("min " + std::to_string(minute++));
                nextSample += kSampleEvery;
            }
        }
        sample("end");
        const soak::Sample warmUp = samples.front();
        const auto settleBy = Clock::now() + kSettleBound;
        for (;;) {
            const soak::ProcessFigures now = soak::ReadProcessFigures(session.ProgramPid());
            const bool back =
                now.threads <= warmUp.program.threads && now.openFds <= warmUp.program.openFds &&
                soak::ReadWebProcesses(session.ProgramPid()).count <= warmUp.web.count &&
                session.ProgramWindows() <= warmUp.windows &&
                session.TemporaryFiles() <= warmUp.temporaryFiles;
            if (back || Clock::now() >= settleBy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        sample("settled");
    }
    outcome.exitCode = session.Close();
    if (rounds > 0)
        outcome.recordFaults = session.CheckRecords(kFirstDocument, kFirstDocument + rounds - 1);
    if (samples.size() < 2) {
        std::printf("soak: %s\n", outcome.roundError.c_str());
        return 1;
    }
    std::printf(
        "soak run: %d rounds (download, record, list open and close) in %.1f minutes "
        "after %d warm-up rounds\n",
        rounds - options.warmUpRounds, samples.back().minutes, options.warmUpRounds);
    soak::PrintTable(samples);
    return soak::PrintVerdict(samples.front(), samples.back(), bounds, outcome) ? 0 : 1;
}
