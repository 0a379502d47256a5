// Test helper: creates (asking for ownership) the named mutex given as its
// argument and reports on stdout what happened:
//   "created"          the name was new and this process now owns it;
//   "exists <result>"  the name existed; <result> is what a zero time-out
//                      wait on it returned.
// Then it holds on until its stdin closes and exits without releasing.

#include <unistd.h>

#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string narrow = argv[1];
    std::wstring name(narrow.begin(), narrow.end());  // test names are ASCII
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!mutex) {
        std::printf("failed %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        std::printf("exists %lu\n", static_cast<unsigned long>(WaitForSingleObject(mutex, 0)));
    } else {
        std::printf("created\n");
    }
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
