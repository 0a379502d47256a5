// Runs another program to its end for a test: its input from a text, its
// standard output and error captured together, its environment the test's
// own with some variables set or removed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
    std::string input;                  // standard input
    std::vector<std::string> setEnv;    // "NAME=value", added or replacing
    std::vector<std::string> unsetEnv;  // names removed
};

struct ProgramResult {
    int exitCode = -1;   // -1 when it did not end by itself
    std::string output;  // standard output and error, interleaved
};

// Waits for a child process to end and returns its wait status; a child
// still running after `limit` is killed first.
int WaitOrKill(pid_t pid, std::chrono::milliseconds limit);

// The test's environment with the variables of `run` set and removed (its
// input is not used), and the null-ended list of pointers into such texts
// that a spawn takes.
std::vector<std::string> ChildEnvironment(const ProgramRun& run);
// The test's environment without this variable.
std::vector<std::string> EnvironmentWithout(const std::string& name);
std::vector<char*> Pointers(std::vector<std::string>& texts);

// `argv[0]` is the program's path. A program still running after two
// minutes (a hang) is killed.
ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramRun& run = {});

}  // namespace testsupport
