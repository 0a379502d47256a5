/*
 * Runs the reg helper as a child process and checks its stdout and exit code against a table of
 * steps. It then checks that values the tool writes are seen by registry calls in this process.
 * Reg builds a shell command, reads all of stdout through popen and turns the wait status into an
 * exit code. The steps share one key and run in order, so each expectation depends on the adds and
 * deletes before it. The second test also shows that a refusal set in this process reaches the
 * tool.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

// Result of one run: exitCode stays -1 when the pipe could not be opened or the child did not exit
// normally, and out holds stdout only.
struct ToolRun {
    int exitCode = -1;
    std::string out;
};

class RegToolTest : public testsupport::StandinTest {
protected:
    // Runs the reg tool with UTF-8 arguments against this test's root (the
    // fixture exported it in WIN32_STANDIN_ROOT); standard input is empty.
    static ToolRun Reg(const std::vector<std::string>& args) {
        // Every part is wrapped in single quotes for the shell. Stderr is dropped, so a failing
        // step is expected to print nothing at all.
        std::string command = "'" + testsupport::HelperPath("reg") + "'";
        for (const std::string& arg : args) command += " '" + arg + "'";
        command += " 2>/dev/null </dev/null";
        ToolRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
        int status = pclose(pipe);
        // pclose gives a wait status; for a child that called exit(1), WEXITSTATUS yields 1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

TEST_F(RegToolTest, AddQueryDeleteInTheWindowsLayout) {
    const std::string ok = "The operation completed successfully.\n";
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    // After three adds, the query lists both values in the order they were added and then the
    // subkey. The key path is echoed in the case it was asked. A /v lookup matches Count without
    // regard to case but prints the stored name.
    const Step steps[] = {
        {{"add", "HKCU\\Software\\Tool", "/v", "Name", "/d", "\xE4\xB8\xAD\xE6\x96\x87 x", "/f"},
         0,
         ok},
        {{"ADD", "HKEY_CURRENT_USER\\Software\\Tool", "/v", "Count", "/t", "REG_DWORD", "/d",
          "0x10", "/f"},
         0,
         ok},
        {{"add", "HKCU\\Software\\Tool\\Sub", "/f"}, 0, ok},
        {{"query", "hkcu\\software\\tool"},
         0,
         "\nHKEY_CURRENT_USER\\software\\tool\n"
         "    Name    REG_SZ    \xE4\xB8\xAD\xE6\x96\x87 x\n"
         "    Count    REG_DWORD    0x10\n"
         "\n"
         "HKEY_CURRENT_USER\\software\\tool\\Sub\n"},
        {{"query", "HKCU\\Software\\Tool", "/v", "COUNT"},
         0,
         "\nHKEY_CURRENT_USER\\Software\\Tool\n    Count    REG_DWORD    0x10\n\n"},
        // An existing value is kept unless /f or a "yes" answer says otherwise.
        {{"add", "HKCU\\Software\\Tool", "/v", "Count", "/t", "REG_DWORD", "/d", "5"},
         0,
         "Value Count exists, overwrite(Yes/No)? The operation was canceled by the user.\n"},
        {{"query", "HKCU\\Software\\Tool", "/v", "Missing"}, 1, ""},
        {{"query", "HKLM\\SOFTWARE\\Nope"}, 1, ""},
        {{"add", "HKCU\\Software\\Tool", "/v", "Bad", "/t", "REG_DWORD", "/d", "12x", "/f"}, 1, ""},
        {{"add", "HKCU\\Software\\Tool", "/t", "REG_FANCY", "/f"}, 1, ""},
        {{"query", "HKXX\\Software"}, 1, ""},
        {{"frob", "HKCU\\Software"}, 1, ""},
        {{"delete", "HKCU\\Software\\Tool", "/v", "Count", "/f"}, 0, ok},
        {{"query", "HKCU\\Software\\Tool", "/v", "Count"}, 1, ""},
        {{"delete", "HKCU\\Software\\Tool", "/f"}, 0, ok},
        {{"query", "HKCU\\Software\\Tool"}, 1, ""},
    };
    for (const Step& step : steps) {
        std::string line;
        for (const std::string& arg : step.args) line += arg + " ";
        // The joined arguments label any failure with the step that caused it.
        SCOPED_TRACE(line);
        ToolRun run = Reg(step.args);
        EXPECT_EQ(run.exitCode, step.exitCode);
        EXPECT_EQ(run.out, step.out);
    }
}

TEST_F(RegToolTest, ViewsAndRefusalReachTheTool) {
    // The tool is a 64-bit program: native view unless /reg:32.
    ASSERT_EQ(
        Reg({"add", "HKLM\\SOFTWARE\\Tool", "/v", "Bits", "/d", "32", "/reg:32", "/f"}).exitCode,
        0);
    // The same value written without /reg:32 goes to the tool's native 64-bit view, so the two
    // views now hold different data.
    ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\Tool", "/v", "Bits", "/d", "64", "/f"}).exitCode, 0);
    struct Case {
        REGSAM view;
        const wchar_t* expected;
    };
    // In this process, opening with no view flag reads the value written with /reg:32, and
    // KEY_WOW64_64KEY reads the native one.
    for (const Case& c : {Case{0, L"32"}, Case{KEY_WOW64_64KEY, L"64"}}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, KEY_READ | c.view, &key),
                  ERROR_SUCCESS);
        WCHAR text[8] = {};
        // The size is in bytes: room for seven wide characters and a terminator.
        DWORD size = sizeof text;
        EXPECT_EQ(
            RegQueryValueExW(key, L"Bits", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(text), c.expected);
        RegCloseKey(key);
    }
    // In the tool's native view, the 32-bit value shows under WOW6432Node.
    EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\WOW6432Node\\Tool", "/v", "Bits"}).out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tool\n    Bits    REG_SZ    32\n\n");

    // A refusal set in this process applies to the tool's add, which then exits with 1.
    win32::SetRegistryKeyRefused(HKEY_CURRENT_USER, L"Software\\Locked", 0, true);
    EXPECT_EQ(Reg({"add", "HKCU\\Software\\Locked", "/v", "x", "/f"}).exitCode, 1);
}

}  // namespace
