// Named loggers: one process-wide registry of loggers looked up by name.
//
// A line is, when the time stamp is on, the prefix "[yyyy-mm-dd hh-mm-ss
// mmmm] " (local time), then the message as narrow text (Korvix code-page
// rule). With line-end normalising on, a line longer than 2 characters has
// every lone "\n" stored as "\r\n", and all its trailing carriage returns and
// line feeds replaced by exactly one "\r\n". Each enabled sink gets the
// line: the debugger output, standard output, the file (written and flushed
// at once). Lines of one logger never interleave.
//
// Never pass a token or another secret to a logger.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace Korvix {

class CLogUtil {
public:
    // The logger registered under `name`; a new one with the default
    // switches (disabled, debugger and file output on, time stamp and
    // normalising on, no file) is registered when there is none. Safe to
    // call from any thread; the registry and its loggers live until the
    // process ends.
    static std::shared_ptr<CLogUtil> GetInstance(const std::wstring& name);

    CLogUtil() = default;
    ~CLogUtil();
    CLogUtil(const CLogUtil&) = delete;
    CLogUtil& operator=(const CLogUtil&) = delete;

    // Closes the current file, creates the folders of `path` and opens the
    // file from empty (an existing one is truncated), shared for reading and
    // writing by others. True when it opened.
    bool Open(const std::wstring& path);
    void Close();

    // Format with the MSVC meanings and write. 0 when the logger is not
    // enabled, the format is null or the text is empty; else Write's result.
    int LogW(const wchar_t* format, ...);
    int LogA(const char* format, ...);
    // Builds the line and emits it to each sink that is on; returns 1.
    int Write(const std::string& text);

    void SetEnabled(int on) { m_enabled = on; }
    void SetDebugOutput(int on) { m_debugOutput = on; }
    void SetStdOutput(int on) { m_stdOutput = on; }
    void SetFileOutput(int on) { m_fileOutput = on; }
    void SetTimeStamp(int on) { m_timeStamp = on; }
    void SetNormalizeLineEnd(int on) { m_normalize = on; }
    int IsEnabled() const { return m_enabled; }

private:
    volatile LONG m_spin = 0;  // guards the file and the writes
    HANDLE m_file = nullptr;
    std::atomic<int> m_enabled{0};
    std::atomic<int> m_debugOutput{1};
    std::atomic<int> m_stdOutput{0};
    std::atomic<int> m_fileOutput{1};
    std::atomic<int> m_timeStamp{1};
    std::atomic<int> m_normalize{1};
};

}  // namespace Korvix
