// OutputDebugString: a debug sink chosen by WIN32_DEBUG_OUTPUT, or a capture
// function set by tests.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32/diagnostics.h"
#include "win32/text.h"

namespace {

// Shared by all writer threads. The lock guards only the capture, which replaces the
// environment-chosen sink whenever it is set.
struct DebugOutput {
    std::mutex lock;
    std::function<void(const std::wstring&)> capture;
};

DebugOutput& Output() {
    static DebugOutput* output = new DebugOutput;  // lives past static destruction
    return *output;
}

// Loops over short writes until every byte is out. An error or a zero-byte write ends it silently,
// leaving the text cut short.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += size_t(wrote);
    }
}

void Emit(const std::wstring& text) {
    DebugOutput& output = Output();
    std::function<void(const std::wstring&)> capture;
    {
        std::lock_guard<std::mutex> guard(output.lock);
        capture = output.capture;
    }
    if (capture) {
        capture(text);
        return;
    }
    // An unset or empty value drops the text, and "stderr" picks standard error. Any other value
    // is a file path, opened, appended to and closed for each message.
    const char* sink = std::getenv("WIN32_DEBUG_OUTPUT");
    if (!sink || !*sink) return;
    std::string utf8 = win32::ToUtf8(text);
    if (std::strcmp(sink, "stderr") == 0) {
        WriteAll(STDERR_FILENO, utf8);
        return;
    }
    int fd = ::open(sink, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteAll(fd, utf8);
    ::close(fd);
}

}  // namespace

namespace win32 {

// An empty function ends capturing.
void SetDebugOutputCapture(std::function<void(const std::wstring&)> capture) {
    DebugOutput& output = Output();
    std::lock_guard<std::mutex> guard(output.lock);
    output.capture = std::move(capture);
}

}  // namespace win32

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    Emit(win32::Widen(text));
}

void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    Emit(text);
}
