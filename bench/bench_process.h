// A program that a benchmark starts: in a process group of its own (so its
// helpers, web processes included, end with it), its output read line by
// line with a bound, and ended within a bound whatever state it is in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

class BenchProcess {
public:
    BenchProcess() = default;
    ~BenchProcess() { End(); }
    BenchProcess(const BenchProcess&) = delete;
    BenchProcess& operator=(const BenchProcess&) = delete;

    struct Options {
        std::vector<std::string> setEnv;  // "NAME=value", added or replacing
        bool pipeInput = false;           // its standard input from WriteLine
        bool pipeOutput = true;           // its standard output to ReadLine, else dropped
        bool keepErrors = false;          // standard error kept (else /dev/null)
    };
    // Starts `path` with `args`; false when it cannot be started.
    bool Start(const std::string& path, const std::vector<std::string>& args,
               const Options& options);
    // The next output line (without its end), waiting at most `bound`.
    // False at the end of the output or when the bound passed.
    bool ReadLine(std::string& line, std::chrono::milliseconds bound);
    bool WriteLine(const std::string& line);
    // Closes its standard input (a program that ends at the end of its input).
    void CloseInput();
    // Waits up to `grace` for it to end by itself, then ends the whole group
    // (SIGTERM, then SIGKILL after another bound). True when it had ended by
    // itself within `grace`.
    bool End(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // True once the program itself has ended (its helpers may still run).
    bool HasEnded();
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Resident memory of a process, the rest of its process group and all its
// descendants, in KiB (0 when the process is gone).
long TreeResidentKiB(pid_t root);

// The benchmark program's own folder (where the programs it starts lie).
std::string ProgramFolder();

}  // namespace benchsupport
