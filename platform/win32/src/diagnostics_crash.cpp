// SetUnhandledExceptionFilter over POSIX signal handlers. The handler builds
// the Windows view of the fault (EXCEPTION_RECORD, CONTEXT) in static storage,
// calls the filter and acts on its answer; it allocates nothing.
//
// A fault raised by the thread's own instruction is reported on that thread,
// as Windows does. A crash signal sent by another process (kill -SEGV) can
// land anywhere, also inside malloc or while a lock is held; a filter run on
// that thread (it allocates, opens files) would then wait for itself forever.
// Such a signal is handed to a reporting thread started with the filter: the
// interrupted thread goes on and lets go of its locks, the filter runs there
// and its answer ends the process.
//
// The C library's own abort can come from inside malloc, its lock held (a
// damaged heap found): a filter that allocates then waits for that lock on
// the crashed thread. A filter gets a bound; past it the process ends as its
// filter's EXCEPTION_EXECUTE_HANDLER would end it, with the exception code.
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "diagnostics_internal.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 64 * 1024;

constexpr unsigned kFilterBoundSeconds = 10;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
std::atomic<int> g_inHandler{0};

// The fault being handled; written only by the handler, one fault at a time.
struct Crash {
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
    win32::detail::CrashSignal signal;
    void* frames[64];
};
Crash g_crash;
std::atomic<bool> g_crashActive{false};

// The reporting thread of this process (see the top of the file): it waits
// on the read end of `g_reportPipe` for a signal the handler took in.
int g_reportPipe[2] = {-1, -1};
std::atomic<pid_t> g_reporterProcess{0};

DWORD ExceptionCode(int signal, int code) {
    switch (signal) {
        case SIGSEGV:
            return EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS:
            return EXCEPTION_IN_PAGE_ERROR;
        case SIGILL:
            return code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF:
                    return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV:
                    return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF:
                    return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND:
                    return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES:
                    return EXCEPTION_FLT_INEXACT_RESULT;
                default:
                    return EXCEPTION_FLT_INVALID_OPERATION;
            }
        default:
            return STATUS_FATAL_APP_EXIT;
    }
}

void ContextFromUcontext(const ucontext_t* uc, CONTEXT* context) {
    std::memset(context, 0, sizeof *context);
    context->ContextFlags = CONTEXT_FULL;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    context->EFlags = DWORD(g[REG_EFL]);
    context->Rax = DWORD64(g[REG_RAX]);
    context->Rcx = DWORD64(g[REG_RCX]);
    context->Rdx = DWORD64(g[REG_RDX]);
    context->Rbx = DWORD64(g[REG_RBX]);
    context->Rsp = DWORD64(g[REG_RSP]);
    context->Rbp = DWORD64(g[REG_RBP]);
    context->Rsi = DWORD64(g[REG_RSI]);
    context->Rdi = DWORD64(g[REG_RDI]);
    context->R8 = DWORD64(g[REG_R8]);
    context->R9 = DWORD64(g[REG_R9]);
    context->R10 = DWORD64(g[REG_R10]);
    context->R11 = DWORD64(g[REG_R11]);
    context->R12 = DWORD64(g[REG_R12]);
    context->R13 = DWORD64(g[REG_R13]);
    context->R14 = DWORD64(g[REG_R14]);
    context->R15 = DWORD64(g[REG_R15]);
    context->Rip = DWORD64(g[REG_RIP]);
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) context->X[i] = uc->uc_mcontext.regs[i];
    context->Sp = uc->uc_mcontext.sp;
    context->Pc = uc->uc_mcontext.pc;
    context->Cpsr = DWORD(uc->uc_mcontext.pstate);
#else
    (void)uc;
#endif
}

void ContextToUcontext(const CONTEXT* context, ucontext_t* uc) {
#if defined(__x86_64__)
    greg_t* g = uc->uc_mcontext.gregs;
    g[REG_EFL] = greg_t(context->EFlags);
    g[REG_RAX] = greg_t(context->Rax);
    g[REG_RCX] = greg_t(context->Rcx);
    g[REG_RDX] = greg_t(context->Rdx);
    g[REG_RBX] = greg_t(context->Rbx);
    g[REG_RSP] = greg_t(context->Rsp);
    g[REG_RBP] = greg_t(context->Rbp);
    g[REG_RSI] = greg_t(context->Rsi);
    g[REG_RDI] = greg_t(context->Rdi);
    g[REG_R8] = greg_t(context->R8);
    g[REG_R9] = greg_t(context->R9);
    g[REG_R10] = greg_t(context->R10);
    g[REG_R11] = greg_t(context->R11);
    g[REG_R12] = greg_t(context->R12);
    g[REG_R13] = greg_t(context->R13);
    g[REG_R14] = greg_t(context->R14);
    g[REG_R15] = greg_t(context->R15);
    g[REG_RIP] = greg_t(context->Rip);
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) uc->uc_mcontext.regs[i] = context->X[i];
    uc->uc_mcontext.sp = context->Sp;
    uc->uc_mcontext.pc = context->Pc;
    uc->uc_mcontext.pstate = context->Cpsr;
#else
    (void)context;
    (void)uc;
#endif
}

void* InstructionAddress(const ucontext_t* uc) {
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

// 0 read, 1 write, 8 execute, as an access violation reports it.
ULONG_PTR AccessKind(const siginfo_t* info, const ucontext_t* uc) {
    if (info->si_addr == InstructionAddress(uc)) return 8;
#if defined(__x86_64__)
    return (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#else
    return 0;
#endif
}

// The exception code the process ends with when its filter passes the bound.
volatile sig_atomic_t g_boundCode = 0;

void EndAtFilterBound(int) { _exit(int(g_boundCode)); }

// Runs the filter within the bound (see the top of the file).
LONG RunFilterBounded(LPTOP_LEVEL_EXCEPTION_FILTER filter, EXCEPTION_POINTERS* pointers) {
    g_boundCode = sig_atomic_t(pointers->ExceptionRecord->ExceptionCode);
    struct sigaction bound;
    std::memset(&bound, 0, sizeof bound);
    bound.sa_handler = EndAtFilterBound;
    sigemptyset(&bound.sa_mask);
    struct sigaction previous;
    sigaction(SIGALRM, &bound, &previous);
    ::alarm(kFilterBoundSeconds);
    const LONG answer = filter(pointers);
    ::alarm(0);
    sigaction(SIGALRM, &previous, nullptr);  // a process that goes on keeps its own
    return answer;
}

// Lets the signal take its default action once the handler returns.
void FallThrough(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);  // blocked while the handler runs; delivered as it returns
}

// Sent by another process (kill, sigqueue), not raised by the thread's own
// instruction nor by this process (abort() and raise() report in place).
bool SentByAnotherProcess(const siginfo_t* info) {
    return (info->si_code == SI_USER || info->si_code == SI_QUEUE) && info->si_pid != ::getpid();
}

// Acts on the filter's answer for a signal handled by the reporting thread:
// the interrupted thread has gone on, so there is no context to change.
void ReportSentSignal() {
    Crash& crash = g_crash;
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    LONG answer = filter ? RunFilterBounded(filter, &crash.pointers) : EXCEPTION_CONTINUE_SEARCH;
    g_crashActive.store(false);
    if (answer == EXCEPTION_EXECUTE_HANDLER) _exit(int(crash.record.ExceptionCode));
    if (answer == EXCEPTION_CONTINUE_EXECUTION) {
        g_inHandler.store(0);
        return;
    }
    // The signal's default action, which this thread blocks: another thread
    // of the process takes it.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(crash.signal.signal, &action, nullptr);
    ::kill(::getpid(), crash.signal.signal);
    for (;;) ::pause();
}

void* ReporterMain(void*) {
    char request;
    for (;;) {
        const ssize_t got = ::read(g_reportPipe[0], &request, 1);
        if (got == 1) {
            ReportSentSignal();
        } else if (got == 0 || errno != EINTR) {
            return nullptr;
        }
    }
}

// Starts the reporting thread once per process (a forked child starts its
// own), with every signal blocked so that none is delivered to it.
void CloseReportPipe() {
    if (g_reportPipe[0] < 0) return;
    ::close(g_reportPipe[0]);
    ::close(g_reportPipe[1]);
    g_reportPipe[0] = g_reportPipe[1] = -1;
}

void EnsureReporter() {
    if (g_reporterProcess.load() == ::getpid()) return;
    CloseReportPipe();  // a forked child's copy of its parent's
    if (::pipe2(g_reportPipe, O_CLOEXEC) != 0) return;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const bool started = pthread_create(&thread, nullptr, ReporterMain, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        CloseReportPipe();
        return;
    }
    pthread_detach(thread);
    g_reporterProcess.store(::getpid());
}

void Handler(int signal, siginfo_t* info, void* ucontext) {
    auto* uc = static_cast<ucontext_t*>(ucontext);
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (!filter || g_inHandler.exchange(1) != 0) {
        FallThrough(signal);
        return;
    }
    Crash& crash = g_crash;
    std::memset(&crash.record, 0, sizeof crash.record);
    crash.record.ExceptionCode = ExceptionCode(signal, info->si_code);
    crash.record.ExceptionAddress = InstructionAddress(uc);
    if (signal == SIGSEGV || signal == SIGBUS) {
        crash.record.NumberParameters = 2;
        crash.record.ExceptionInformation[0] = AccessKind(info, uc);
        crash.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    if (signal == SIGABRT) crash.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    ContextFromUcontext(uc, &crash.context);
    crash.pointers.ExceptionRecord = &crash.record;
    crash.pointers.ContextRecord = &crash.context;
    crash.signal.signal = signal;
    crash.signal.signalCode = info->si_code;
    crash.signal.faultAddress = info->si_addr;
    crash.signal.threadId = long(syscall(SYS_gettid));
    crash.signal.frames = nullptr;
    crash.signal.frameCount = 0;
    if (SentByAnotherProcess(info) && g_reporterProcess.load() == ::getpid()) {
        crash.signal.frameCount = backtrace(crash.frames, 64);
        crash.signal.frames = crash.frames;
        g_crashActive.store(true);
        const char request = 1;
        const int savedErrno = errno;  // the interrupted code goes on
        const bool handedOver = ::write(g_reportPipe[1], &request, 1) == 1;
        errno = savedErrno;
        if (handedOver) return;
        crash.signal.frames = nullptr;
        crash.signal.frameCount = 0;
    }
    CONTEXT before = crash.context;
    g_crashActive.store(true);

    LONG answer = RunFilterBounded(filter, &crash.pointers);

    g_crashActive.store(false);
    if (answer == EXCEPTION_EXECUTE_HANDLER) _exit(int(crash.record.ExceptionCode));
    if (answer == EXCEPTION_CONTINUE_EXECUTION && signal != SIGABRT &&
        std::memcmp(&before, &crash.context, sizeof before) != 0) {
        ContextToUcontext(&crash.context, uc);
        g_inHandler.store(0);
        return;
    }
    FallThrough(signal);
}

// Each thread that installs the filter gets an alternate signal stack, so
// that a stack overflow can still be reported.
void EnsureAltStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack_t stack;
    stack.ss_sp = std::malloc(kAltStackSize);  // kept for the thread's life
    if (!stack.ss_sp) return;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

}  // namespace

namespace win32::detail {

bool CrashSignalFor(const EXCEPTION_POINTERS* pointers, CrashSignal* signal) {
    if (!g_crashActive.load() || pointers != &g_crash.pointers) return false;
    *signal = g_crash.signal;
    return true;
}

}  // namespace win32::detail

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (filter && !g_installed) {
        // The first backtrace loads the unwinder; do that now, not in a crash.
        void* frames[4];
        backtrace(frames, 4);
        EnsureAltStack();
        EnsureReporter();
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = Handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
        g_installed = true;
    } else if (filter) {
        EnsureAltStack();
        EnsureReporter();
    } else if (g_installed) {
        for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed = false;
    }
    return previous;
}
