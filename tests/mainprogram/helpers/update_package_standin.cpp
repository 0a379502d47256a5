// Stands in for the update package (an installer) that the main program
// downloads and starts. It records the command line it was given and the
// process id after "/pid", waits for that process to end, records that, and
// exits. The record goes to the file FOLIOKA_UPDATE_RECORD names (a POSIX
// path), else to standard error:
//   line=<command line, UTF-8>
//   pid=<process id>
//   ended=<1 when the process ended, 0 when the wait gave up>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// How long the installer waits for the program it replaces.
constexpr DWORD kWaitForProgramMs = 120000;

void Record(const std::string& text) {
    const char* file = std::getenv("FOLIOKA_UPDATE_RECORD");
    if (!file || !*file) {
        std::cerr << text << std::flush;
        return;
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text << std::flush;
}

DWORD ProcessIdArgument() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    DWORD pid = 0;
    for (int i = 1; arguments && i + 1 < count; ++i)
        if (std::wcscmp(arguments[i], L"/pid") == 0)
            pid = static_cast<DWORD>(std::wcstoul(arguments[i + 1], nullptr, 10));
    ::LocalFree(arguments);
    return pid;
}

}  // namespace

int main() {
    const DWORD pid = ProcessIdArgument();
    Record("line=" + win32::ToUtf8(::GetCommandLineW()) + "\npid=" + std::to_string(pid) + "\n");
    bool ended = false;
    if (HANDLE program = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        ended = ::WaitForSingleObject(program, kWaitForProgramMs) == WAIT_OBJECT_0;
        ::CloseHandle(program);
    } else {
        ended = pid != 0;  // already gone
    }
    Record(std::string("ended=") + (ended ? "1" : "0") + "\n");
    return 0;
}
