// MiniDumpWriteDump: a small text report written straight to the file's
// descriptor from fixed buffers, so that it also works from a crash filter.
// It holds the exception, the registers, a backtrace and the module list;
// never memory contents.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics_internal.h"
#include "files_internal.h"
#include "kernel_object.h"
#include "win32/errors.h"

namespace {

// Collects text in a fixed buffer and writes it out when full.
class DumpWriter {
public:
    explicit DumpWriter(int fd) : fd_(fd) {}
    ~DumpWriter() { Flush(); }

    DumpWriter& Text(const char* text) {
        while (*text) Char(*text++);
        return *this;
    }
    DumpWriter& Char(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
        return *this;
    }
    DumpWriter& Hex(unsigned long long value, int digits = 16) {
        char text[19] = {'0', 'x'};
        for (int i = 0; i < digits; ++i) {
            text[2 + i] = "0123456789abcdef"[(value >> (4 * (digits - 1 - i))) & 0xf];
        }
        text[2 + digits] = 0;
        return Text(text);
    }
    DumpWriter& Decimal(long long value) {
        char text[24];
        int length = 0;
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            text[length++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) Char('-');
        while (length) Char(text[--length]);
        return *this;
    }
    bool Flush() {
        size_t done = 0;
        while (done < used_) {
            ssize_t wrote = ::write(fd_, buffer_ + done, used_ - done);
            if (wrote <= 0) {
                failed_ = true;
                break;
            }
            done += size_t(wrote);
        }
        used_ = 0;
        return !failed_;
    }
    bool Failed() const { return failed_; }

private:
    int fd_;
    char buffer_[2048];
    size_t used_ = 0;
    bool failed_ = false;
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

void WriteRegister(DumpWriter& out, const char* name, unsigned long long value) {
    out.Text("  ").Text(name).Text(" = ").Hex(value).Char('\n');
}

void WriteRegisters(DumpWriter& out, const CONTEXT& c) {
    out.Text("registers:\n");
#if defined(__x86_64__)
    const struct {
        const char* name;
        DWORD64 value;
    } registers[] = {{"rax", c.Rax}, {"rbx", c.Rbx},      {"rcx", c.Rcx}, {"rdx", c.Rdx},
                     {"rsi", c.Rsi}, {"rdi", c.Rdi},      {"rbp", c.Rbp}, {"rsp", c.Rsp},
                     {"r8", c.R8},   {"r9", c.R9},        {"r10", c.R10}, {"r11", c.R11},
                     {"r12", c.R12}, {"r13", c.R13},      {"r14", c.R14}, {"r15", c.R15},
                     {"rip", c.Rip}, {"eflags", c.EFlags}};
    for (const auto& r : registers) WriteRegister(out, r.name, r.value);
#elif defined(__aarch64__)
    static const char* const names[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                        "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                        "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                        "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
    for (int i = 0; i < 31; ++i) WriteRegister(out, names[i], c.X[i]);
    WriteRegister(out, "sp", c.Sp);
    WriteRegister(out, "pc", c.Pc);
    WriteRegister(out, "cpsr", c.Cpsr);
#else
    WriteRegister(out, "pc", c.Pc);
    WriteRegister(out, "sp", c.Sp);
#endif
}

// Copies `size` bytes at `address` of this process into `target`; false
// when they cannot be read (the caller's pointers are not trusted: reading
// a bad one must not fault inside a crash filter).
bool ReadOwnMemory(const void* address, void* target, size_t size) {
    if (!address) return false;
    iovec local{target, size};
    iovec remote{const_cast<void*>(address), size};
    if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size)) return true;
    if (errno != ENOSYS && errno != EPERM) return false;
    // Where the system refuses the checked read, the caller's word is taken.
    std::memcpy(target, address, size);
    return true;
}

// The exception as the caller passed it. With client pointers they point
// into the dumped process, which is this one, so both forms are read here.
void WriteException(DumpWriter& out, const MINIDUMP_EXCEPTION_INFORMATION& info) {
    EXCEPTION_POINTERS pointers{};
    if (!ReadOwnMemory(info.ExceptionPointers, &pointers, sizeof pointers)) {
        out.Text("thread: ").Decimal(info.ThreadId).Char('\n');
        out.Text("exception: unreadable\n");
        return;
    }
    win32::detail::CrashSignal crash{};
    if (win32::detail::CrashSignalFor(info.ExceptionPointers, &crash)) {
        out.Text("signal: ").Decimal(crash.signal).Char(' ').Text(SignalName(crash.signal));
        out.Text(" (code ").Decimal(crash.signalCode).Text(")\n");
        out.Text("thread: ").Decimal(crash.threadId).Char('\n');
    } else {
        out.Text("thread: ").Decimal(info.ThreadId).Char('\n');
    }
    EXCEPTION_RECORD record{};
    if (ReadOwnMemory(pointers.ExceptionRecord, &record, sizeof record)) {
        out.Text("exception code: ").Hex(record.ExceptionCode, 8).Char('\n');
        out.Text("instruction: ")
            .Hex(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress))
            .Char('\n');
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
            static const char* const kinds[] = {"read", "write"};
            ULONG_PTR kind = record.ExceptionInformation[0];
            out.Text("address: ").Hex(record.ExceptionInformation[1]).Char(' ');
            out.Text(kind < 2 ? kinds[kind] : "execute").Char('\n');
        } else if (crash.signal) {
            out.Text("address: ").Hex(reinterpret_cast<ULONG_PTR>(crash.faultAddress)).Char('\n');
        }
    }
    CONTEXT context{};
    if (ReadOwnMemory(pointers.ContextRecord, &context, sizeof context))
        WriteRegisters(out, context);
}

// Asks the caller's callback about one module line ("start-end perms offset
// dev inode path"); false when the module is to be left out. `data` tells
// whether its data sections stay. No allocation: this runs in a crash.
bool AskAboutModule(PMINIDUMP_CALLBACK_INFORMATION callback, const char* line, bool& data) {
    data = false;
    if (!callback || !callback->CallbackRoutine) return true;
    const char* path = std::strchr(line, '/');
    if (!path) return true;
    static WCHAR wide[512];
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
         *p && n + 1 < sizeof wide / sizeof wide[0];) {
        unsigned value = *p++;
        int more = value >= 0xF0 ? 3 : value >= 0xE0 ? 2 : value >= 0xC0 ? 1 : 0;
        if (more) value &= (0x3F >> more);
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) value = (value << 6) | (*p++ & 0x3F);
        if (value >= 0x10000 && n + 2 < sizeof wide / sizeof wide[0]) {
            value -= 0x10000;
            wide[n++] = WCHAR(0xD800 + (value >> 10));
            wide[n++] = WCHAR(0xDC00 + (value & 0x3FF));
        } else {
            wide[n++] = WCHAR(value);
        }
    }
    wide[n] = 0;
    MINIDUMP_CALLBACK_INPUT input{};
    input.ProcessId = DWORD(::getpid());
    input.CallbackType = ModuleCallback;
    input.Module.FullPath = wide;
    input.Module.BaseOfImage = std::strtoull(line, nullptr, 16);
    MINIDUMP_CALLBACK_OUTPUT output{};
    output.ModuleWriteFlags =
        ModuleWriteModule | ModuleWriteDataSeg | ModuleWriteMiscRecord | ModuleWriteCvRecord;
    if (!callback->CallbackRoutine(callback->CallbackParam, &input, &output)) return false;
    data = (output.ModuleWriteFlags & ModuleWriteDataSeg) != 0;
    return (output.ModuleWriteFlags & ModuleWriteModule) != 0;
}

// Executable mappings of files: the program and every library it loaded.
void WriteModules(DumpWriter& out, PMINIDUMP_CALLBACK_INFORMATION callback) {
    out.Text("modules:\n");
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char chunk[1024];
    char line[512];
    size_t length = 0;
    bool truncated = false;
    auto finishLine = [&]() {
        line[length] = 0;
        // "start-end perms offset dev inode path": keep executable file mappings.
        const char* perms = std::strchr(line, ' ');
        const char* path = std::strchr(line, '/');
        bool data = false;
        if (perms && path && perms[1] && perms[2] && perms[3] == 'x' &&
            AskAboutModule(callback, line, data)) {
            out.Text("  ").Text(line);
            if (truncated) out.Text("...");
            if (data) out.Text(" data");
            out.Char('\n');
        }
        length = 0;
        truncated = false;
    };
    ssize_t got;
    while ((got = ::read(maps, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                finishLine();
            } else if (length + 1 < sizeof line) {
                line[length++] = chunk[i];
            } else {
                truncated = true;
            }
        }
    }
    if (length) finishLine();
    ::close(maps);
}

}  // namespace

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam) {
    (void)dumpType;
    (void)userStreamParam;
    (void)process;  // the process id says which process is meant
    if (processId != DWORD(::getpid())) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    int fd = win32::detail::HandleFd(file);
    if (fd < 0) return FALSE;
    ::fchmod(fd, S_IRUSR | S_IWUSR);

    {
        DumpWriter out(fd);
        out.Text("minidump\n");
        out.Text("process: ").Decimal(::getpid()).Char('\n');
        if (exceptionParam && exceptionParam->ExceptionPointers) {
            WriteException(out, *exceptionParam);
        } else {
            out.Text("thread: ").Decimal(long(syscall(SYS_gettid))).Char('\n');
        }
        out.Text("backtrace:\n");
        if (!out.Flush()) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    // The crashed thread's stack when the handler took it (the filter then
    // runs on another thread), else the stack of the caller.
    win32::detail::CrashSignal crash{};
    if (exceptionParam &&
        win32::detail::CrashSignalFor(exceptionParam->ExceptionPointers, &crash) &&
        crash.frameCount > 0) {
        backtrace_symbols_fd(crash.frames, crash.frameCount, fd);
    } else {
        void* frames[64];
        int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
    }
    DumpWriter out(fd);
    WriteModules(out, callbackParam);
    if (!out.Flush()) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}
