// Child program for the process tests.
//   exit_with code N           ends with exit code N
//   exit_with signal N         ends by signal N
//   exit_with wait             runs until killed (gives up after two minutes)
//   exit_with args FILE ...    writes the arguments after FILE, as its own
//                              command line splits them, to FILE (UTF-8,
//                              each followed by a NUL)
//   exit_with line FILE        writes its own command line to FILE (UTF-8)
//   exit_with cwd FILE         writes its current folder to FILE
//   exit_with env FILE NAME    writes the value of variable NAME to FILE
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "windows.h"

namespace {

// `path` is a Windows path, as the tests pass it.
void Write(const char* path, const std::string& bytes) {
    std::ofstream out(win32::ToPosixPath(win32::FromUtf8(path)),
                      std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    std::string mode = argv[1];
    if (mode == "code" && argc > 2) return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        int number = std::atoi(argv[2]);
        signal(number, SIG_DFL);  // sanitizers catch some signals themselves
        raise(number);
        return 101;
    }
    if (mode == "wait") {
        for (int i = 0; i < 1200; ++i) usleep(100 * 1000);
        return 102;
    }
    if (mode == "args" && argc > 2) {
        int count = 0;
        LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        std::string bytes;
        for (int i = 3; i < count; ++i) bytes += win32::ToUtf8(arguments[i]) + '\0';
        LocalFree(arguments);
        Write(argv[2], bytes);
        return 0;
    }
    if (mode == "line" && argc > 2) {
        Write(argv[2], win32::ToUtf8(GetCommandLineW()));
        return 0;
    }
    if (mode == "cwd" && argc > 2) {
        Write(argv[2], std::filesystem::current_path().string());
        return 0;
    }
    if (mode == "env" && argc > 3) {
        const char* value = std::getenv(argv[3]);
        Write(argv[2], value ? value : "");
        return 0;
    }
    return 103;
}
