// Installs an unhandled-exception filter, then crashes. The filter writes a
// dump to argv[2] (a POSIX path) and answers as argv[1] asks:
//   execute | search | continue | redirect (resume in Recovered(), exit 42)
// argv[3] picks the crash: "null" (write through a null pointer), "abort",
// "abort-held" (abort while holding the lock the filter takes, as the C
// library aborts inside malloc on a damaged heap), or "sent": the main
// thread holds a lock the filter also takes, creates argv[2] + ".ready" and
// waits in sigsuspend until a crash signal sent by another process
// interrupts it, then lets the lock go, as code interrupted inside malloc
// does; argv[4] "client" passes the exception as client pointers, as the
// main program's filter does.
#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const char* g_mode = "";
std::wstring g_dumpPath;
BOOL g_clientPointers = FALSE;
std::mutex g_held;

[[noreturn]] void Recovered() { _exit(42); }

// The fault itself, out of the undefined-behaviour checker's sight.
__attribute__((no_sanitize("undefined"), noinline)) void WriteThrough(volatile int* target) {
    *target = 1;
}

LONG WINAPI Filter(EXCEPTION_POINTERS* pointers) {
    std::lock_guard<std::mutex> guard(g_held);
    HANDLE file = CreateFileW(g_dumpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, g_clientPointers};
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info,
                          nullptr, nullptr);
        CloseHandle(file);
    }
    if (std::strcmp(g_mode, "execute") == 0) return EXCEPTION_EXECUTE_HANDLER;
    if (std::strcmp(g_mode, "continue") == 0) return EXCEPTION_CONTINUE_EXECUTION;
    if (std::strcmp(g_mode, "redirect") == 0) {
        CONTEXT* context = pointers->ContextRecord;
#if defined(__x86_64__)
        // As if Recovered() had been called: aligned stack, room for a return address.
        context->Rsp = (context->Rsp & ~DWORD64(15)) - 8;
        context->Rip = reinterpret_cast<DWORD64>(&Recovered);
#elif defined(__aarch64__)
        context->Sp &= ~DWORD64(15);
        context->Pc = reinterpret_cast<DWORD64>(&Recovered);
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    g_mode = argv[1];
    g_dumpPath = win32::ToWindowsPath(argv[2]);
    g_clientPointers = argc > 4 && std::strcmp(argv[4], "client") == 0;
    SetUnhandledExceptionFilter(Filter);
    if (std::strcmp(argv[3], "abort") == 0) std::abort();
    if (std::strcmp(argv[3], "abort-held") == 0) {
        g_held.lock();
        std::abort();
    }
    if (std::strcmp(argv[3], "sent") == 0) {
        // The signal stays pending until sigsuspend opens the mask, so one
        // sent as soon as the ready file appears is not lost before the wait.
        sigset_t crash, waiting;
        sigemptyset(&crash);
        sigaddset(&crash, SIGSEGV);
        sigprocmask(SIG_BLOCK, &crash, &waiting);
        g_held.lock();
        ::close(::open((std::string(argv[2]) + ".ready").c_str(), O_WRONLY | O_CREAT, 0600));
        sigdelset(&waiting, SIGSEGV);
        ::sigsuspend(&waiting);  // returns once the signal's handler has
        sigprocmask(SIG_SETMASK, &waiting, nullptr);
        g_held.unlock();
        for (;;) ::pause();
    }
    WriteThrough(nullptr);
    return 0;
}
