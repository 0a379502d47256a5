// Test helper: the client end of a named pipe in another process.
//   pipe_client <pipe name, UTF-8> <byte count>
// Waits for the pipe, opens it, reads <byte count> bytes (in as many reads
// as they arrive in), writes them back in one write, then reads until the
// read fails. Prints "echoed <count> then <error>" (the last read's error)
// or "failed <step> <error>".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

namespace {

int Fail(const char* step) {
    std::printf("failed %s %lu\n", step, static_cast<unsigned long>(GetLastError()));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::wstring name = win32::FromUtf8(argv[1]);
    DWORD count = DWORD(std::strtoul(argv[2], nullptr, 10));
    if (!WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER)) return Fail("wait");
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return Fail("open");
    std::vector<char> data(count);
    DWORD total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(pipe, data.data() + total, count - total, &got, nullptr)) return Fail("read");
        total += got;
    }
    DWORD written = 0;
    if (!WriteFile(pipe, data.data(), count, &written, nullptr) || written != count)
        return Fail("write");
    char extra[16];
    DWORD got = 0;
    while (ReadFile(pipe, extra, sizeof extra, &got, nullptr)) {
    }
    std::printf("echoed %lu then %lu\n", static_cast<unsigned long>(total),
                static_cast<unsigned long>(GetLastError()));
    CloseHandle(pipe);
    return 0;
}
