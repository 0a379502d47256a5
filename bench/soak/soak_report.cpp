/*
 * Prints the soak samples as a fixed-width table and then judges the run by comparing the settled
 * sample with the warm-up sample. PrintTable prints one row per Sample and converts every KiB
 * figure to MiB. PrintVerdict checks the following: no round error, memory growth within Bounds,
 * threads, descriptors, windows, web processes and temporary files no higher than at warm-up, exit
 * code 0, and no record faults. Each check prints its own ok/FAIL line. The results are folded
 * with &= rather than &&, so every check still runs and prints after one has failed.
 */
#include "soak_report.h"

#include <cstdio>

namespace soak {

namespace {

// Divides as a double, so 1536 KiB gives 1.5 MiB. A negative difference of figures gives a
// negative MiB value.
double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

// Prints one verdict line and hands `held` back unchanged, so callers can fold it into the overall
// result in one expression.
bool Check(bool held, const std::string& what) {
    std::printf("  [%s] %s\n", held ? "ok" : "FAIL", what.c_str());
    return held;
}

// Both values go into a fixed 160-byte buffer. snprintf cuts off longer text at the buffer's end
// instead of writing past it.
std::string Figures(const char* format, double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Count(int value) { return std::to_string(value); }

}  // namespace

// The header and row formats share their column widths; changing one column means changing both
// format strings.
void PrintTable(const std::vector<Sample>& samples) {
    // The program's resident memory and its parts: private anonymous
    // memory, shared memory, mapped files.
    std::printf("%-9s %7s %6s %12s %7s %7s %7s %8s %6s %8s %9s %12s %6s\n", "sample", "minutes",
                "rounds", "program MiB", "anon", "shared", "files", "threads", "fds", "windows",
                "web procs", "web MiB", "temp");
    for (const Sample& s : samples)
        std::printf("%-9s %7.1f %6d %12.1f %7.1f %7.1f %7.1f %8d %6d %8d %9d %12.1f %6d\n",
                    s.label.c_str(), s.minutes, s.rounds, MiB(s.program.residentKiB),
                    MiB(s.program.anonymousKiB), MiB(s.program.sharedKiB), MiB(s.program.filesKiB),
                    s.program.threads, s.program.openFds, s.windows, s.web.count,
                    MiB(s.web.residentKiB), s.temporaryFiles);
    std::fflush(stdout);
}

bool PrintVerdict(const Sample& warmUp, const Sample& settled, const Bounds& bounds,
                  const Outcome& outcome) {
    std::printf("verdict:\n");
    // The line shows the round's own error text only when there is one.
    bool held = Check(outcome.roundError.empty(), outcome.roundError.empty()
                                                      ? "every round went through"
                                                      : "round failed: " + outcome.roundError);
    // The growth is taken from the KiB difference. For example, 204800 KiB at warm-up and 215040
    // KiB settled gives 10.0 MiB. A shrink gives a negative figure, which passes any non-negative
    // bound.
    const double programGrowth = MiB(settled.program.residentKiB - warmUp.program.residentKiB);
    held &=
        Check(programGrowth <= bounds.programGrowthMiB,
              Figures("program resident memory grew %.1f MiB after the warm-up (bound %.0f MiB)",
                      programGrowth, bounds.programGrowthMiB));
    const double webGrowth = MiB(settled.web.residentKiB - warmUp.web.residentKiB);
    held &= Check(webGrowth <= bounds.webGrowthMiB,
                  Figures("web processes' resident memory grew %.1f MiB (bound %.0f MiB)",
                          webGrowth, bounds.webGrowthMiB));
    // Equal counts pass. Only a count above the warm-up count fails.
    held &= Check(settled.program.threads <= warmUp.program.threads,
                  "program threads " + Count(settled.program.threads) + ", warm-up " +
                      Count(warmUp.program.threads));
    held &= Check(settled.program.openFds <= warmUp.program.openFds,
                  "program open descriptors " + Count(settled.program.openFds) + ", warm-up " +
                      Count(warmUp.program.openFds));
    held &= Check(settled.windows <= warmUp.windows, "program windows " + Count(settled.windows) +
                                                         ", warm-up " + Count(warmUp.windows));
    held &=
        Check(settled.web.count <= warmUp.web.count,
              "web processes " + Count(settled.web.count) + ", warm-up " + Count(warmUp.web.count));
    held &= Check(settled.temporaryFiles <= warmUp.temporaryFiles,
                  "temporary files " + Count(settled.temporaryFiles) + ", warm-up " +
                      Count(warmUp.temporaryFiles));
    // Outcome's exitCode starts at -1, so this fails unless the program's exit status was actually
    // recorded as 0.
    held &= Check(outcome.exitCode == 0,
                  "program closed through its window with exit code " + Count(outcome.exitCode));
    held &= Check(outcome.recordFaults.empty(),
                  outcome.recordFaults.empty()
                      ? "every download recorded once in the database and reported once"
                      : "records: " + outcome.recordFaults);
    // The final line reflects every check, because `held` is false as soon as any Check returned
    // false.
    std::printf("%s\n", held ? "SOAK PASSED" : "SOAK FAILED");
    std::fflush(stdout);
    return held;
}

}  // namespace soak
