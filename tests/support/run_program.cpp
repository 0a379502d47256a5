/*
 * Spawns a program with the test's environment adjusted and files for its standard streams.
 * RunProgram writes the input into a temporary folder and opens an output file for both stdout and
 * stderr. It then waits through WaitOrKill and reads the output back before removing the folder.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "standin_fixture.h"

extern char** environ;

namespace testsupport {
namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> ChildEnvironment(const ProgramRun& run) {
    std::vector<std::string> result;
    for (char** p = environ; p && *p; ++p) {
        const std::string name = NameOf(*p);
        bool dropped = false;
        // A name is dropped when it is to be unset or when setEnv replaces it. So with HOME=/a
        // inherited and setEnv {"HOME=/b"}, only HOME=/b appears, at the end.
        for (const std::string& unset : run.unsetEnv) dropped |= name == unset;
        for (const std::string& set : run.setEnv) dropped |= name == NameOf(set);
        if (!dropped) result.push_back(*p);
    }
    result.insert(result.end(), run.setEnv.begin(), run.setEnv.end());
    return result;
}

std::vector<std::string> EnvironmentWithout(const std::string& name) {
    ProgramRun run;
    run.unsetEnv.push_back(name);
    return ChildEnvironment(run);
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // The pointers point into `texts`, which must outlive them and not be resized.
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int WaitOrKill(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // WNOHANG returns 0 while the child runs; sleeping 5 ms between tries lets the deadline be
    // checked.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramRun& run) {
    ProgramResult result;
    const std::string folder = MakeTempFolder("run-program-");
    const std::string inputPath = folder + "/input";
    const std::string outputPath = folder + "/output";
    WriteFileBytes(inputPath, run.input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order: stdout is opened on the output file first and then duplicated
    // onto stderr, so both streams share one file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChildEnvironment(run);
    std::vector<char*> argumentPointers = Pointers(arguments);
    std::vector<char*> environmentPointers = Pointers(environment);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr,
                                    argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.output = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        RemoveTree(folder);
        return result;
    }

    const int status = WaitOrKill(pid, std::chrono::minutes(2));
    // A child that was killed or ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.output = ReadFileBytes(outputPath);
    RemoveTree(folder);
    return result;
}

}  // namespace testsupport
