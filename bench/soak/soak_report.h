// The soak run's samples, their table and the verdict against its bounds.
#pragma once

#include <string>
#include <vector>

#include "process_figures.h"

namespace soak {

struct Sample {
    std::string label;   // "warm-up", "min 1", ..., "end", "settled"
    double minutes = 0;  // since the warm-up sample
    int rounds = 0;
    ProcessFigures program;
    WebProcesses web;
    int temporaryFiles = 0;
    int windows = 0;
};

// The bounds a run must keep (after the warm-up sample):
struct Bounds {
    // The program's resident memory at the end may exceed the warm-up
    // sample by this much.
    double programGrowthMiB = 0;
    // The same for the web processes together.
    double webGrowthMiB = 0;
};

void PrintTable(const std::vector<Sample>& samples);

// What the run ended with besides its samples.
struct Outcome {
    std::string roundError;    // empty when every round went through
    int exitCode = -1;         // of the program, closed through its window
    std::string recordFaults;  // empty when every download is recorded once
};

// Prints the verdict line by line; true when everything held. `settled` is
// the last sample, taken once threads, descriptors and temporary files had
// the chance to come back after the last round.
bool PrintVerdict(const Sample& warmUp, const Sample& settled, const Bounds& bounds,
                  const Outcome& outcome);

}  // namespace soak
