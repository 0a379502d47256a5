// Debug output, crash filters and dumps.
#include <windows.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"
#include "standin_fixture.h"
#include "wait_for_state.h"

extern char** environ;

namespace {

class DiagnosticsTest : public testsupport::StandinTest {
protected:
    // Resets the process-wide capture callback and the WIN32_DEBUG_OUTPUT variable before the base
    // fixture tears down, so a later test starts with neither set.
    void TearDown() override {
        win32::SetDebugOutputCapture(nullptr);
        unsetenv("WIN32_DEBUG_OUTPUT");
        StandinTest::TearDown();
    }
};

TEST_F(DiagnosticsTest, DebugOutputCaptureTakesBothForms) {
    const std::wstring text = L"调试输出：第 1 行\n";
    std::vector<std::wstring> seen;
    win32::SetDebugOutputCapture([&](const std::wstring& line) { seen.push_back(line); });
    OutputDebugStringW(text.c_str());
    OutputDebugStringA(win32::Narrow(text, 936).c_str());  // ANSI code page 936
    // The narrow string must decode back to the same wide text, so the callback sees two identical
    // lines; ASSERT stops the test before indexing if fewer lines arrived.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], text);
    EXPECT_EQ(seen[1], text);
}

TEST_F(DiagnosticsTest, DebugOutputAppendsToTheNamedFile) {
    std::string sink = Scratch() + "/debug.log";
    // This line is sent before any file is named and does not appear in the expected contents, so
    // output sent without a sink is dropped rather than kept for later.
    OutputDebugStringW(L"dropped: no sink yet");
    setenv("WIN32_DEBUG_OUTPUT", sink.c_str(), 1);
    OutputDebugStringW(L"第一");
    OutputDebugStringA(win32::Narrow(L"第二\n").c_str());
    EXPECT_EQ(testsupport::ReadFileBytes(sink), "第一第二\n");
}

struct ChildResult {
    bool exited = false;
    int status = -1;  // exit status or signal number
};

// Spawns the crash helper with the given arguments and waits for it. If the spawn or the wait
// fails, the default result (not exited, status -1) is returned, and no case expects that result.
ChildResult RunHelper(const std::vector<std::string>& args) {
    std::string program = testsupport::HelperPath("crash_filter_helper");
    std::vector<char*> argv{program.data()};
    // argv needs mutable char pointers, so it points into these copies, which live until the child
    // has been waited for.
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildResult result;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return result;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return result;
    result.exited = WIFEXITED(status);
    // A normal exit keeps the exit status and a death by signal keeps the signal number, so status
    // is only meaningful together with exited.
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}

// Resolves links so the path can be compared with the module paths written into the dump; if
// resolution fails, the path is returned unchanged.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The text after "<label>" up to the end of its line, or empty.
std::string DumpLine(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return std::string();
    at += label.size();
    // When the label sits on the last line with no newline, find returns npos, and substr then
    // takes the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

#if defined(__x86_64__)
// The program counter is labelled rip on x86-64 and pc elsewhere, and the null-write cases compare
// its value with the instruction line.
constexpr char kPcLine[] = "  rip = ";
#else
constexpr char kPcLine[] = "  pc = ";
#endif

TEST_F(DiagnosticsTest, CrashFilterDecidesHowTheProcessEnds) {
    struct Case {
        const char* mode;
        const char* crash;
        const char* pointers;  // "client": passed as client pointers
        bool exited;
        int status;
        const char* signalLine;
        const char* codeLine;
    };
    // Exit statuses keep the low 8 bits of the exception code.
    const Case cases[] = {
        {"execute", "null", "", true, 0x05, "signal: 11 SIGSEGV", "exception code: 0xc0000005"},
        {"execute", "null", "client", true, 0x05, "signal: 11 SIGSEGV",
         "exception code: 0xc0000005"},
        {"search", "null", "", false, SIGSEGV, "signal: 11 SIGSEGV", "exception code: 0xc0000005"},
        {"continue", "null", "", false, SIGSEGV, "signal: 11 SIGSEGV",
         "exception code: 0xc0000005"},
        {"redirect", "null", "client", true, 42, "signal: 11 SIGSEGV",
         "exception code: 0xc0000005"},
        {"execute", "abort", "", true, 0x15, "signal: 6 SIGABRT", "exception code: 0x40000015"},
        {"execute", "abort", "client", true, 0x15, "signal: 6 SIGABRT",
         "exception code: 0x40000015"},
        {"continue", "abort", "", false, SIGABRT, "signal: 6 SIGABRT",
         "exception code: 0x40000015"},
    };
    // In these cases, execute and redirect end the process by exit, while search and continue let
    // it die from the signal. For example, a null write reports code 0xc0000005, and 0xc0000005 &
    // 0xff gives the exit status 0x05.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.crash + " " + c.pointers);
        // Each case writes its own dump file, named from its fields, so one case never reads
        // another case's dump.
        std::string dump = Scratch() + "/" + c.mode + "-" + c.crash + c.pointers + ".dmp";
        ChildResult result = RunHelper({c.mode, dump, c.crash, c.pointers});
        EXPECT_EQ(result.exited, c.exited);
        EXPECT_EQ(result.status, c.status);

        struct stat info;
        ASSERT_EQ(stat(dump.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::string text = testsupport::ReadFileBytes(dump);
        EXPECT_NE(text.find(c.signalLine), std::string::npos) << text;
        EXPECT_NE(text.find(c.codeLine), std::string::npos) << text;
        EXPECT_NE(text.find("registers:\n"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
        size_t modules = text.find("modules:\n");
        ASSERT_NE(modules, std::string::npos);
        // The search starts at the modules heading, so the helper's resolved path must appear in
        // that section and not just anywhere in the dump.
        EXPECT_NE(text.find(RealPath(testsupport::HelperPath("crash_filter_helper")), modules),
                  std::string::npos);
        if (std::string(c.crash) == "null") {
            EXPECT_NE(text.find("address: 0x0000000000000000 write"), std::string::npos) << text;
            // The registers are the crashing thread's: its program counter
            // stands on the faulting instruction.
            const std::string instruction = DumpLine(text, "instruction: ");
            EXPECT_NE(instruction, "0x0000000000000000") << text;
            EXPECT_EQ(DumpLine(text, kPcLine), instruction) << text;
        }
    }
}

// A crash signal sent by another process interrupts whatever the thread was
// doing, here holding a lock the filter takes (as malloc's is): the filter
// must still run to its end, and the dump shows the interrupted thread.
TEST_F(DiagnosticsTest, CrashSignalSentByAnotherProcessIsReportedWhateverTheThreadHolds) {
    struct Case {
        const char* mode;
        bool exited;
        int status;
    };
    // The expected endings match the null-pointer cases above: execute exits with the low byte of
    // the exception code, and search dies from the signal.
    for (const Case& c : {Case{"execute", true, 0x05}, Case{"search", false, SIGSEGV}}) {
        SCOPED_TRACE(c.mode);
        const std::string dump = Scratch() + "/sent-" + c.mode + ".dmp";
        std::string program = testsupport::HelperPath("crash_filter_helper");
        std::vector<std::string> args{program, c.mode, dump, "sent"};
        std::vector<char*> argv = testsupport::Pointers(args);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // The signal is sent only after the helper has created <dump>.ready, so it arrives in the
        // state the helper set up. If that file never appears, no signal is sent.
        const bool ready = testsupport::WaitForState(
            [&] { return ::access((dump + ".ready").c_str(), F_OK) == 0; },
            std::chrono::seconds(60), [] { return std::string("  no ready file"); });
        if (ready) ::kill(pid, SIGSEGV);
        // A filter that waits for the interrupted thread never ends: the
        // helper is then killed at the bound.
        const int status = testsupport::WaitOrKill(pid, std::chrono::seconds(60));
        // Checked only after the wait, so the child is reaped whether or not it became ready.
        ASSERT_TRUE(ready);
        ASSERT_EQ(WIFEXITED(status), c.exited)
            << "wait status " << status
            << (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ": killed at the bound" : "");
        EXPECT_EQ(c.exited ? WEXITSTATUS(status) : WTERMSIG(status), c.status);

        const std::string text = testsupport::ReadFileBytes(dump);
        // Code 0 is the si_code Linux gives a signal sent with kill, which tells this signal apart
        // from one raised by a fault.
        EXPECT_NE(text.find("signal: 11 SIGSEGV (code 0)"), std::string::npos) << text;
        // The reported thread id must equal the child's process id, which on Linux is the id of
        // its main thread.
        EXPECT_NE(text.find("thread: " + std::to_string(pid) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("registers:\n"), std::string::npos) << text;
        // The backtrace is the main thread's, taken where the signal found it.
        const size_t backtrace = text.find("backtrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << text;
        EXPECT_NE(text.find("sigsuspend", backtrace), std::string::npos) << text;
    }
}

// The C library aborts inside malloc, its lock held, when it finds the heap
// damaged; a filter that allocates then waits for that lock forever. Such a
// filter is given a bound: the process still ends, with the exception code,
// and does not hang.
TEST_F(DiagnosticsTest, FilterStuckOnALockTheCrashedThreadHoldsStillEndsTheProcess) {
    const std::string dump = Scratch() + "/held.dmp";
    std::string program = testsupport::HelperPath("crash_filter_helper");
    std::vector<std::string> args{program, "execute", dump, "abort-held"};
    std::vector<char*> argv = testsupport::Pointers(args);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    const int status = testsupport::WaitOrKill(pid, std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(status))
        << "wait status " << status
        << (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ": killed at the test's bound"
                                                               : "");
    // 0x15 is the low byte of the abort's exception code 0x40000015, as in the crash filter cases
    // above.
    EXPECT_EQ(WEXITSTATUS(status), 0x15);
}

TEST_F(DiagnosticsTest, FilterIsReplacedAndReported) {
    auto first = [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_CONTINUE_SEARCH; };
    auto second = [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; };
    // The test expects no filter to be set when it starts. Each call returns the filter it
    // replaces, and setting null hands back the second filter.
    EXPECT_EQ(SetUnhandledExceptionFilter(first), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(second),
              static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(first));
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr),
              static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(second));
}

TEST_F(DiagnosticsTest, DumpWithoutExceptionAndForOtherProcesses) {
    std::string dump = Scratch() + "/plain.dmp";
    HANDLE file = CreateFileW(win32::ToWindowsPath(dump).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // A dump of another process id is refused; clearing the last error first ensures that
    // ERROR_NOT_SUPPORTED comes from this call.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file,
                                   MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                  MiniDumpWithFullMemory, nullptr, nullptr, nullptr));
    CloseHandle(file);
    std::string text = testsupport::ReadFileBytes(dump);
    // A dump taken without an exception has no signal section but still lists the modules,
    // including the test program itself.
    EXPECT_EQ(text.find("signal:"), std::string::npos);
    EXPECT_NE(text.find("modules:\n"), std::string::npos);
    EXPECT_NE(text.find(RealPath("/proc/self/exe")), std::string::npos);
}

TEST_F(DiagnosticsTest, DumpCallbackChoosesModulesAndTheirData) {
    // Leaves the program out, keeps the data of the C library only.
    struct Seen {
        std::vector<std::wstring> paths;
    } seen;
    MINIDUMP_CALLBACK_INFORMATION callback{
        [](PVOID param, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) -> BOOL {
            // Records every path the callback is called for. For module callbacks, it clears the
            // data-segment flag on every module except the C library and returns FALSE for the
            // test program; any other callback type also gets FALSE.
            const std::wstring path = input->Module.FullPath;
            static_cast<Seen*>(param)->paths.push_back(path);
            if (input->CallbackType != ModuleCallback) return FALSE;
            if (path.find(L"libc.so") == std::wstring::npos)
                output->ModuleWriteFlags &= ~static_cast<ULONG>(ModuleWriteDataSeg);
            // Returning FALSE for the program's own resolved path is what keeps it out of the
            // modules section checked below.
            return path != win32::FromUtf8(RealPath("/proc/self/exe"));
        },
        &seen};
    std::string dump = Scratch() + "/chosen.dmp";
    HANDLE file = CreateFileW(win32::ToWindowsPath(dump).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                  MiniDumpWithDataSegs, nullptr, nullptr, &callback));
    CloseHandle(file);
    const std::string text = testsupport::ReadFileBytes(dump);
    EXPECT_FALSE(seen.paths.empty());
    const size_t modules = text.find("modules:\n");
    ASSERT_NE(modules, std::string::npos);
    EXPECT_EQ(text.find(RealPath("/proc/self/exe"), modules), std::string::npos);
    size_t data = 0;
    // Every line ending in " data" must name the C library, and at least one such line must exist,
    // so data segments are written only where the callback kept the flag.
    for (size_t at = text.find(" data\n"); at != std::string::npos;
         at = text.find(" data\n", at + 1)) {
        // If the match is on the first line, rfind returns npos, and npos + 1 wraps to 0, the
        // start of the text.
        const size_t start = text.rfind('\n', at) + 1;
        EXPECT_NE(text.substr(start, at - start).find("libc.so"), std::string::npos);
        ++data;
    }
    EXPECT_GE(data, 1u);
}

}  // namespace
