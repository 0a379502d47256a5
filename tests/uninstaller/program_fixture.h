// The uninstaller run as a process on a program folder laid out by
// scripts/lay-out-installation.sh in the test's stand-in root, with its log
// lines (debug output) and the self-deletion command recorded in the root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "standin_fixture.h"

class UninstallerProgramTest : public testsupport::StandinTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // POSIX paths.
    const std::string& Folder() const { return folder_; }
    std::string TempFolder() const;
    std::string DebugLog() const { return Root() + "/debug.log"; }
    std::string CommandRecord() const { return Root() + "/cmd.log"; }

    // Runs the installed uninstaller (or `program`) to its end.
    testsupport::ProgramResult RunUninstaller(const std::vector<std::string>& arguments,
                                              const std::string& program = "");
    // Puts a copy of the uninstaller and the statistics library into the
    // temporary folder, as the first stage does; the copy's POSIX path.
    std::string CopyToTemp(const std::string& name);
    // Starts a helper that holds the installer's or the updater's mutex;
    // returns once it holds it.
    pid_t StartStandin(const std::string& role);
    std::string StandinRecord() const { return Root() + "/standin.txt"; }

    bool UninstallKeyExists() const;
    // The statistics library's record of the copy in the temporary folder.
    std::string StatisticsRecord() const;
    // Waits (bounded) until the copy and its library are gone from the
    // temporary folder.
    bool WaitForSelfDeletion(const std::string& copy) const;
    // Processes whose program lies in the temporary folder, with arguments.
    std::vector<std::vector<std::string>> TempProcesses(pid_t* pid = nullptr) const;

private:
    std::string folder_;
    std::vector<pid_t> standins_;
};

// True while `condition` is false and the guard has not run out.
bool WaitUntil(const std::function<bool()>& condition, int guardMs);
