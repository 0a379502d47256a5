#include "program_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <windows.h>

#include "wait_for_state.h"

bool WaitUntil(const std::function<bool()>& condition, int guardMs) {
    // A program's start on a loaded machine with two cores takes far longer
    // than alone: no wait gives up before two minutes.
    constexpr int kLoadedMachineGuardMs = 120000;
    // Example: a guard of 20000 ms becomes 120000. A caller's value only counts above two minutes.
    return testsupport::WaitForState(
        condition, std::chrono::milliseconds(std::max(guardMs, kLoadedMachineGuardMs)),
        testsupport::DescribeTopLevelWindows);
}

void UninstallerProgramTest::SetUp() {
    StandinTest::SetUp();
    // The script gets the build folder (the parent of the helper folder) and the root to lay out
    // in.
    const std::string build = std::filesystem::path(TEST_HELPER_DIR).parent_path().string();
    auto result = testsupport::RunProgram(
        {"/bin/bash", testsupport::SourcePath("scripts/lay-out-installation.sh"), build, Root()});
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // The last line starting with "folder=" wins.
        if (line.rfind("folder=", 0) == 0) folder_ = line.substr(7);
    }
    ASSERT_TRUE(std::filesystem::exists(folder_ + "/Unins.dat"));
    // Overwrite 1 replaces a value an earlier test left. Programs started afterwards inherit these
    // variables.
    setenv("WIN32_DEBUG_OUTPUT", DebugLog().c_str(), 1);
    setenv("WIN32_CMD_RECORD", CommandRecord().c_str(), 1);
    // The self-deletion's pause of ten pings takes a second, not nine.
    setenv("WIN32_CMD_PING_INTERVAL_MS", "100", 1);
}

void UninstallerProgramTest::TearDown() {
    for (pid_t pid : standins_) {
        kill(pid, SIGTERM);
        // Each helper gets SIGTERM first, and WaitOrKill is given ten seconds for it.
        testsupport::WaitOrKill(pid, std::chrono::seconds(10));
    }
    // A second stage still running (a failed test) is ended.
    pid_t pid = 0;
    // TempProcesses sets pid to its last match. Each round sends SIGKILL to that process and waits
    // until kill with signal 0, which only checks existence, fails. There are at most five rounds.
    for (int i = 0; i < 5 && !TempProcesses(&pid).empty() && pid > 0; ++i) {
        kill(pid, SIGKILL);
        WaitUntil([&] { return kill(pid, 0) != 0; }, 5000);
    }
    unsetenv("WIN32_DEBUG_OUTPUT");
    unsetenv("WIN32_CMD_RECORD");
    unsetenv("WIN32_CMD_PING_INTERVAL_MS");
    StandinTest::TearDown();
}

std::string UninstallerProgramTest::TempFolder() const {
    // Returns the Temp folder of the first entry under Users, in directory order, or an empty
    // string when there is none.
    for (const auto& user : std::filesystem::directory_iterator(Root() + "/drive_c/Users"))
        return user.path().string() + "/AppData/Local/Temp";
    return "";
}

testsupport::ProgramResult UninstallerProgramTest::RunUninstaller(
    const std::vector<std::string>& arguments, const std::string& program) {
    // An empty `program` means the installed uninst in the program folder, and the arguments
    // follow it.
    std::vector<std::string> argv{program.empty() ? folder_ + "/uninst" : program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::RunProgram(argv);
}

std::string UninstallerProgramTest::CopyToTemp(const std::string& name) {
    const std::string copy = TempFolder() + "/" + name;
    // copy_file without options throws when the target already exists.
    std::filesystem::copy_file(folder_ + "/uninst", copy);
    std::filesystem::copy_file(folder_ + "/Tallyo.dll", TempFolder() + "/Tallyo.dll");
    return copy;
}

pid_t UninstallerProgramTest::StartStandin(const std::string& role) {
    const std::string helper = testsupport::HelperPath("installer_standin");
    pid_t pid = fork();
    if (pid == 0) {
        // The child runs the helper with its role and the record path, and exits with 127 when
        // exec returns.
        execl(helper.c_str(), helper.c_str(), role.c_str(), StandinRecord().c_str(), nullptr);
        _exit(127);
    }
    // The pid is recorded before the wait, so TearDown ends the helper even when it never writes
    // "ready".
    standins_.push_back(pid);
    WaitUntil(
        [&] {
            return testsupport::ReadFileBytes(StandinRecord()).find("ready") != std::string::npos;
        },
        20000);
    return pid;
}

bool UninstallerProgramTest::UninstallKeyExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                      L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846",
                      0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::string UninstallerProgramTest::StatisticsRecord() const {
    return testsupport::ReadFileBytes(TempFolder() + "/tallyo-events.log");
}

bool UninstallerProgramTest::WaitForSelfDeletion(const std::string& copy) const {
    // The command waits nine echo intervals, as ten pings would, before
    // deleting.
    return WaitUntil(
        [&] {
            // Both the copy and its library must be gone. The 60000 passed below is raised to two
            // minutes by WaitUntil.
            return !std::filesystem::exists(copy) &&
                   !std::filesystem::exists(TempFolder() + "/Tallyo.dll");
        },
        60000);
}

std::vector<std::vector<std::string>> UninstallerProgramTest::TempProcesses(pid_t* pid) const {
    std::vector<std::vector<std::string>> found;
    const std::string temp = TempFolder();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        // cmdline holds the arguments separated by NUL bytes. A process that ended meanwhile gives
        // an empty list and is skipped.
        for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
        // A match needs the program path to start with the temporary folder followed by a slash.
        if (arguments.empty() || arguments[0].rfind(temp + "/", 0) != 0) continue;
        found.push_back(arguments);
        if (pid) *pid = std::stoi(name);
    }
    return found;
}
