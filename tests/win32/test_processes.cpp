/*
 * Tests process functions against a POSIX host by running a helper program named exit_with and
 * reading back what it reports. The helper's first argument picks an action (an exit code, a
 * signal, writing its arguments, folder, environment or command line to a file, or waiting), and
 * its answer comes back as an exit code or as file contents. ProcessTest wraps CreateProcessW in
 * Start, waits and closes handles in Finish, and Run chains the two. ShellRecordTest sets
 * WIN32_SHELL_RECORD around each test so ShellExecuteW logs what it would open, and
 * win32::RecordedShellOpens returns those lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "windows.h"

namespace {

// Bounds every blocking wait in milliseconds so that a child that never ends fails the test
// instead of stopping the run.
constexpr DWORD kGuard = 60000;  // only against hangs

class ProcessTest : public testsupport::StandinTest {
protected:
    static std::wstring Helper() {
        // The helper file has no ".exe". The search tests show that CreateProcessW still finds it
        // when ".exe" is appended.
        return win32::ToWindowsPath(testsupport::HelperPath("exit_with"));
    }
    // Wraps a path in double quotes so that blanks in it do not split the command line.
    static std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

    // A copy of the helper under another name in the scratch folder.
    std::string CopyHelper(const std::string& relativePath) {
        // relativePath may contain folders, for example "dir with space/tool", so the parent
        // folders are created first. copy_file fails if the target already exists, so each name
        // can be used once per test.
        std::string target = Scratch() + "/" + relativePath;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(testsupport::HelperPath("exit_with"), target);
        return target;
    }

    // commandLine is taken by value because CreateProcessW needs a writable buffer for it, and
    // data() on the copy gives one.
    static PROCESS_INFORMATION Start(const wchar_t* applicationName, std::wstring commandLine,
                                     const wchar_t* directory = nullptr,
                                     const wchar_t* environment = nullptr) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // A custom environment here is always a block of wide strings, so the Unicode flag is set
        // whenever one is passed. Handles are not inherited (FALSE below).
        DWORD flags = CREATE_NO_WINDOW | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
        BOOL started =
            CreateProcessW(applicationName, commandLine.data(), nullptr, nullptr, FALSE, flags,
                           const_cast<wchar_t*>(environment), directory, &startup, &info);
        // A failed start only records a failure. info stays zeroed, and Finish checks for that.
        EXPECT_TRUE(started) << "error " << GetLastError();
        return info;
    }

    static DWORD WaitForExit(HANDLE process) {
        // Any result other than WAIT_OBJECT_0 (a timeout after kGuard, or a failure) is reported
        // before the exit code is read.
        EXPECT_EQ(WaitForSingleObject(process, kGuard), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        return code;
    }

    // Waits for a started process to end and returns its exit code.
    static DWORD Finish(const PROCESS_INFORMATION& info) {
        // When Start failed there is no handle to wait on. The call returns 0xDEAD, which no test
        // case expects, so the comparison in the caller also fails.
        if (!info.hProcess) return 0xDEADu;
        EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
        DWORD code = WaitForExit(info.hProcess);
        // Once the process has ended, its main thread handle must already be signalled, so a zero
        // timeout is enough.
        EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    static DWORD Run(const wchar_t* applicationName, const std::wstring& commandLine) {
        return Finish(Start(applicationName, commandLine));
    }
};

// Each row runs the helper with one argument pair and compares the exit code. For example, "code
// -1" comes back as 255, the low eight bits of -1. Rows where the process is ended from outside
// expect the same fixed code for signals 9, 15 and 10.
TEST_F(ProcessTest, ExitCodesArriveAsThePlatformGivesThem) {
    const struct {
        const wchar_t* arguments;
        DWORD expected;
    } cases[] = {
        {L"code 0", 0},
        {L"code 1", 1},
        {L"code -1", 255},
        {L"code 7", 7},
        {L"signal 11", 0xC0000005u},
        {L"signal 6", 3},
        // Ended from outside: never a code a program answers with.
        {L"signal 9", 0xC000013Au},
        {L"signal 15", 0xC000013Au},
        {L"signal 10", 0xC000013Au},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(win32::ToUtf8(test.arguments));
        // The first token is quoted, so the program path is taken as-is and only the arguments are
        // split.
        EXPECT_EQ(Run(nullptr, Quoted(Helper()) + L" " + test.arguments), test.expected);
    }
}

TEST_F(ProcessTest, FindsProgramsByTheWindowsSearchRules) {
    // The copy sits in a folder whose name contains a blank, so the unquoted command line in the
    // last row is ambiguous.
    std::string spaced = CopyHelper("dir with space/tool");
    std::wstring spacedExe = win32::ToWindowsPath(spaced) + L".exe";
    std::wstring helperExe = Helper() + L".exe";
    const struct {
        const wchar_t* applicationName;
        std::wstring commandLine;
        DWORD expected;
    } cases[] = {
        // Bare names are found beside the calling program, with or without
        // ".exe" (our programs have none).
        {nullptr, L"exit_with.exe code 3", 3},
        {nullptr, L"exit_with code 4", 4},
        {nullptr, Quoted(helperExe) + L" code 5", 5},
        {helperExe.c_str(), L"anything code 6", 6},
        // An unquoted path with spaces is tried up to each blank in turn.
        {nullptr, spacedExe + L" code 8", 8},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(win32::ToUtf8(test.commandLine));
        EXPECT_EQ(Run(test.applicationName, test.commandLine), test.expected);
    }
}

TEST_F(ProcessTest, MissingProgramFailsWithFileNotFound) {
    const struct {
        const wchar_t* applicationName;
        std::wstring commandLine;
    } cases[] = {
        {nullptr, L"no_such_program_here.exe a"},
        {nullptr, L"C:\\nowhere\\at_all.exe"},
        {L"C:\\nowhere\\at_all.exe", L"x"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(win32::ToUtf8(test.commandLine));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring line = test.commandLine;
        // CreateProcessW is called directly instead of through Start, because Start records an
        // unexpected failure. Each row must fail with ERROR_FILE_NOT_FOUND and leave hProcess
        // null, whether the name is bare, a full path on the command line, or the application
        // name.
        EXPECT_FALSE(CreateProcessW(test.applicationName, line.data(), nullptr, nullptr, FALSE, 0,
                                    nullptr, nullptr, &startup, &info));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

TEST_F(ProcessTest, ArgumentsFolderAndEnvironmentReachTheChild) {
    std::string out = Scratch() + "/out.txt";
    std::wstring outWindows = win32::ToWindowsPath(out);

    // Hand-quoted arguments go through our splitting, arrive as POSIX
    // arguments, and the child's own command line splits back to them.
    EXPECT_EQ(Run(nullptr, Quoted(Helper()) + L" args " + Quoted(outWindows) +
                               L" \"a b\" \"say \\\"hi\\\"\" \"trail\\\\\" \"\" 中文 \"空 格\"" +
                               L" back\\\\slash"),
              0u);
    const std::string expected[] = {"a b",  "say \"hi\"", "trail\\",      "",
                                    "中文", "空 格",      "back\\\\slash"};
    std::string joined;
    // The helper writes each argument followed by a NUL, so the expected bytes are built the same
    // way. That lets the empty argument show up as a lone NUL.
    for (const auto& argument : expected) joined += argument + '\0';
    EXPECT_EQ(testsupport::ReadFileBytes(out), joined);

    std::string folder = Scratch() + "/work folder";
    std::filesystem::create_directories(folder);
    // The third Start argument sets the child's working folder, and the helper writes that folder
    // to the out file. equivalent() compares the paths as filesystem entries, not as text.
    EXPECT_EQ(Finish(Start(nullptr, Quoted(Helper()) + L" cwd " + Quoted(outWindows),
                           win32::ToWindowsPath(folder).c_str())),
              0u);
    EXPECT_TRUE(std::filesystem::equivalent(testsupport::ReadFileBytes(out), folder));

    // The environment is inherited; a block of our own replaces it but keeps
    // the layer's variables, so the child shares the stand-in root.
    const wchar_t block[] = L"CHOSEN=中 文\0=C:=C:\\\0";
    // getenv may return null, and building a std::string from null is undefined, so an unset HOME
    // is expected to read as empty.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const struct {
        const wchar_t* environment;
        const char* name;
        std::string expected;
    } cases[] = {
        {nullptr, "WIN32_STANDIN_ROOT", Root()},
        {nullptr, "HOME", home},
        {block, "WIN32_STANDIN_ROOT", Root()},
        {block, "CHOSEN", "中 文"},
        {block, "HOME", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::wstring line =
            Quoted(Helper()) + L" env " + Quoted(outWindows) + L" " + win32::FromUtf8(test.name);
        EXPECT_EQ(Finish(Start(nullptr, line, nullptr, test.environment)), 0u);
        // The file is rewritten by each run, so each row reads only its own child's answer.
        EXPECT_EQ(testsupport::ReadFileBytes(out), test.expected);
    }
}

// The child reads back exactly the line it was started with, blanks and
// quoting included, also from a program file that has another extension and
// no execute mark (as a downloaded installer has), and also when the parent
// itself was started with such a line.
TEST_F(ProcessTest, ChildSeesItsCommandLineExactly) {
    const std::string out = Scratch() + "/line.txt";
    const std::wstring outWindows = win32::ToWindowsPath(out);
    const std::string download = CopyHelper("temp/0123abcd.tmp");
    // The execute bits are removed, so starting this copy cannot rely on the file mode. Its ".tmp"
    // name also checks that the extension does not matter.
    std::filesystem::permissions(
        download, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The double blank, the quoted trailing backslashes and the spaced quoted path are all kept
    // byte for byte, because the child must report the exact line rather than a re-quoted version
    // of its arguments.
    const std::wstring tail = L" line " + Quoted(outWindows) + L"  /s /u \"C:\\App\\\\\" /pid 1234";
    for (const std::wstring& program : {Helper(), win32::ToWindowsPath(download)}) {
        const std::wstring line = Quoted(program) + tail;
        EXPECT_EQ(Run(nullptr, line), 0u);
        EXPECT_EQ(testsupport::ReadFileBytes(out), win32::ToUtf8(line));
    }

    // A handed-down line that does not split into the process's own
    // arguments was meant for another process and is not taken.
    const std::string shell = "WIN32_COMMAND_LINE='x line other' '" +
                              testsupport::HelperPath("exit_with") + "' line '" + out + "'";
    ASSERT_EQ(std::system(shell.c_str()), 0);
    const std::string own = testsupport::ReadFileBytes(out);
    EXPECT_EQ(own.find("other"), std::string::npos) << own;
    EXPECT_NE(own.find(" line "), std::string::npos) << own;
}

TEST_F(ProcessTest, EnvironmentVariablesReadAsWideText) {
    // setenv copies the strings, so the host environment is changed for this process until the
    // unsetenv calls at the end.
    setenv("WIN32_TEST_VALUE", "C:\\文档\\a", 1);
    setenv("WIN32_TEST_EMPTY", "", 1);
    unsetenv("WIN32_TEST_UNSET");
    const std::wstring value = L"C:\\文档\\a";
    struct Case {
        const wchar_t* name;
        DWORD size;
        DWORD result;
        DWORD error;          // checked when the result is 0
        const wchar_t* text;  // the buffer afterwards; null: not written
    } cases[] = {
        {L"WIN32_TEST_VALUE", 64, DWORD(value.size()), 0, value.c_str()},
        {L"WIN32_TEST_VALUE", DWORD(value.size()), DWORD(value.size() + 1), 0, nullptr},
        {L"WIN32_TEST_VALUE", 0, DWORD(value.size() + 1), 0, nullptr},
        {L"WIN32_TEST_EMPTY", 64, 0, ERROR_SUCCESS, L""},
        {L"WIN32_TEST_UNSET", 64, 0, ERROR_ENVVAR_NOT_FOUND, nullptr},
        {L"win32_test_value", 64, 0, ERROR_ENVVAR_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.name) + " " + std::to_string(c.size));
        WCHAR buffer[64];
        // Filling the buffer with '#' lets the test see whether anything was written, including a
        // lone terminator.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        // A distinct last-error value is set first, so a call that leaves the error code unchanged
        // cannot pass the error check by accident.
        SetLastError(12345);
        EXPECT_EQ(GetEnvironmentVariableW(c.name, buffer, c.size), c.result);
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (c.text) {
            EXPECT_EQ(std::wstring(buffer), c.text);
        } else {
            EXPECT_EQ(buffer[0], L'#');
        }
    }
    unsetenv("WIN32_TEST_VALUE");
    unsetenv("WIN32_TEST_EMPTY");
}

TEST_F(ProcessTest, RunningProcessCanBeWaitedOnAndTerminated) {
    // The helper's "wait" action keeps running until it is ended from outside, so every check
    // below sees it alive until TerminateProcess.
    PROCESS_INFORMATION info = Start(nullptr, Quoted(Helper()) + L" wait");
    ASSERT_NE(info.hProcess, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);

    // A second handle by id shares the process; rights are checked.
    HANDLE queryOnly =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId);
    ASSERT_NE(queryOnly, nullptr);
    EXPECT_EQ(GetProcessId(queryOnly), info.dwProcessId);
    // queryOnly lacks PROCESS_TERMINATE, so terminating through it must fail with access denied
    // even though it refers to the same process.
    EXPECT_FALSE(TerminateProcess(queryOnly, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE killer = OpenProcess(PROCESS_TERMINATE, FALSE, info.dwProcessId);
    ASSERT_NE(killer, nullptr);
    EXPECT_TRUE(TerminateProcess(killer, 42));

    // The exit code passed to TerminateProcess (42) must be visible through both handles. The main
    // thread handle must also become signalled.
    EXPECT_EQ(WaitForSingleObject(queryOnly, kGuard), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(queryOnly, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForExit(info.hProcess), 42u);
    EXPECT_EQ(WaitForSingleObject(info.hThread, kGuard), WAIT_OBJECT_0);
    // A process that has already ended cannot be terminated again, and the failed call leaves its
    // exit code at 42.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 5));  // already ended
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    for (HANDLE handle : {queryOnly, killer, info.hThread, info.hProcess}) {
        EXPECT_TRUE(CloseHandle(handle));
    }
}

TEST_F(ProcessTest, OpenProcessFindsLiveProcessesOnly) {
    // A process that is not our child: alive, so not signalled.
    HANDLE parent =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(getppid()));
    ASSERT_NE(parent, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(parent, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(parent, 0), WAIT_TIMEOUT);
    CloseHandle(parent);

    // The host's largest process id is read so that pidMax + 1 is an id that cannot exist. Id 0 is
    // the other invalid input.
    std::ifstream limit("/proc/sys/kernel/pid_max");
    DWORD pidMax = 0;
    limit >> pidMax;
    for (DWORD missing : {DWORD(0), pidMax + 1}) {
        SetLastError(0);
        EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, missing), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(ProcessTest, SnapshotListsProgramsByTheirFullName) {
    // The name is 25 characters long, more than the kernel keeps for a process name, so szExeFile
    // must come from the full program path.
    std::string longName = "a_rather_long_helper_name";  // beyond the kernel's 15
    std::wstring program = win32::ToWindowsPath(CopyHelper(longName)) + L".exe";
    PROCESS_INFORMATION info = Start(nullptr, Quoted(program) + L" wait");
    ASSERT_NE(info.hProcess, nullptr);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // Process32FirstW checks dwSize exactly: one byte short gives ERROR_BAD_LENGTH. The same entry
    // is then reused with the right size.
    entry.dwSize = sizeof entry - 1;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));

    entry.dwSize = sizeof entry;
    bool foundChild = false;
    bool foundSelf = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == info.dwProcessId) {
            foundChild = true;
            EXPECT_EQ(std::wstring(entry.szExeFile), L"a_rather_long_helper_name.exe");
            EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getpid()));
            // The helper is parked in "wait", and the check expects it to report exactly one
            // thread.
            EXPECT_EQ(entry.cntThreads, 1u);
        }
        if (entry.th32ProcessID == static_cast<DWORD>(getpid())) {
            foundSelf = true;
            EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
            EXPECT_GE(entry.cntThreads, 1u);
        }
    }
    // The loop stops when Process32NextW fails, and the reason for that failure must be the end of
    // the list.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(foundChild);
    EXPECT_TRUE(foundSelf);
    EXPECT_TRUE(CloseHandle(snapshot));

    // The child was started with "wait" and never ends by itself, so it is terminated here with
    // code 0 before its handles are closed.
    EXPECT_TRUE(TerminateProcess(info.hProcess, 0));
    EXPECT_EQ(WaitForExit(info.hProcess), 0u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

class ShellRecordTest : public ProcessTest {
protected:
    // The base SetUp runs first, because Scratch() is only valid after it. The log path is set
    // before any ShellExecuteW call in the test.
    void SetUp() override {
        ProcessTest::SetUp();
        setenv("WIN32_SHELL_RECORD", (Scratch() + "/shell.log").c_str(), 1);
    }
    // The variable is removed before the base TearDown, so later tests launch normally again.
    void TearDown() override {
        unsetenv("WIN32_SHELL_RECORD");
        ProcessTest::TearDown();
    }
};

TEST_F(ShellRecordTest, RecordsWhatWouldOpenInsteadOfLaunching) {
    testsupport::WriteFileBytes(Scratch() + "/readme.txt", "text");
    std::wstring folder = win32::ToWindowsPath(Scratch());
    std::wstring document = folder + L"\\readme.txt";
    std::string marker = Scratch() + "/ran.txt";

    const struct {
        const wchar_t* verb;
        std::wstring file;
        const wchar_t* parameters;
        const wchar_t* directory;
        INT show;
        // Any success is checked only as greater than 32, because ShellExecuteW signals success
        // that way. Failure rows give the exact SE_ERR_ code.
        INT_PTR expected;  // 0: success (> 32)
    } cases[] = {
        {L"open", L"https://example.com/a?b=1", nullptr, nullptr, SW_SHOWNORMAL, 0},
        {nullptr, document, L"", nullptr, SW_SHOW, 0},
        {L"open", L"readme.txt", nullptr, folder.c_str(), SW_SHOWMAXIMIZED, 0},
        {L"OPEN", folder, nullptr, nullptr, SW_SHOWNORMAL, 0},
        // A program is recorded too, not run.
        {nullptr, Helper() + L".exe", L"cwd ran.txt", folder.c_str(), SW_HIDE, 0},
        {L"open", folder + L"\\missing.txt", nullptr, nullptr, SW_SHOW, SE_ERR_FNF},
        {L"open", folder + L"\\no dir\\missing.txt", nullptr, nullptr, SW_SHOW, SE_ERR_PNF},
        {L"print", document, nullptr, nullptr, SW_SHOW, SE_ERR_NOASSOC},
    };
    std::vector<std::wstring> expectedLines;
    for (const auto& test : cases) {
        SCOPED_TRACE(win32::ToUtf8(test.file));
        auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, test.verb, test.file.c_str(), test.parameters, test.directory, test.show));
        if (test.expected != 0) {
            EXPECT_EQ(result, test.expected);
            continue;
        }
        EXPECT_GT(result, 32);
        // Each successful call adds one tab-separated line. The verb is always written as "open",
        // even when it was null or "OPEN". A null parameter or directory is written as empty text,
        // and the show value is written as a number. Failed calls add nothing.
        expectedLines.push_back(
            L"open\t" + test.file + L"\t" + (test.parameters ? test.parameters : L"") + L"\t" +
            (test.directory ? test.directory : L"") + L"\t" + std::to_wstring(test.show));
    }
    EXPECT_EQ(win32::RecordedShellOpens(), expectedLines);
    // The program row would write ran.txt into the scratch folder if it had run, so the file's
    // absence shows it was only recorded.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, ShellExecuteExRunsProgramsWithParametersAndFolder) {
    std::string folder = Scratch() + "/shell folder";
    std::filesystem::create_directories(folder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS makes ShellExecuteExW return the child's process handle. The test
    // owns that handle and closes it after waiting.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    std::wstring program = Helper() + L".exe";
    info.lpFile = program.c_str();
    // The helper writes its working folder to where.txt, a relative path. It resolves against
    // lpDirectory, so the file lands in folder.
    info.lpParameters = L"cwd where.txt";
    std::wstring directory = win32::ToWindowsPath(folder);
    info.lpDirectory = directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForExit(info.hProcess), 0u);
    CloseHandle(info.hProcess);
    EXPECT_TRUE(
        std::filesystem::equivalent(testsupport::ReadFileBytes(folder + "/where.txt"), folder));
}

}  // namespace
