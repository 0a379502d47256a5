// Named loggers and their registry.
#include "log_util.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "spin_guard.h"

namespace Korvix {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::wstring, std::shared_ptr<CLogUtil>> loggers;
};

// Never destroyed, so code that logs while the process ends (destructors of
// other statics) still finds its logger. Each write is flushed at once, so
// nothing is lost when the files are closed by the process's end.
Registry& Loggers() {
    static Registry* registry = new Registry;
    return *registry;
}

// The Korvix code-page rule: the system code page on systems whose default
// locale is 2052 (Chinese, PRC), else 936. (The conversion helpers of the
// application core sit above this library, so the rule is applied here.)
std::string ToLogText(const std::wstring& text) {
    constexpr LCID kChinesePrcLocale = 2052;
    return win32::Narrow(text, GetSystemDefaultLCID() == kChinesePrcLocale ? CP_ACP : 936);
}

// Creates the folder with all its parents; an existing folder is fine.
void CreateFolderTree(const std::wstring& folder) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

std::string TimePrefix() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t prefix[64] = {};
    _snwprintf_s(prefix, _TRUNCATE, L"[%.4d-%.2d-%.2d %.2d-%.2d-%.2d %.4d] ", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return ToLogText(prefix);
}

// Every lone "\n" stored as "\r\n", the trailing line ends replaced by one.
std::string NormalizeLineEnds(const std::string& line) {
    size_t end = line.find_last_not_of("\r\n");
    std::string body = end == std::string::npos ? std::string() : line.substr(0, end + 1);
    std::string result;
    result.reserve(body.size() + 8);
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) result.push_back('\r');
        result.push_back(body[i]);
    }
    result += "\r\n";
    return result;
}

}  // namespace

std::shared_ptr<CLogUtil> CLogUtil::GetInstance(const std::wstring& name) {
    Registry& registry = Loggers();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<CLogUtil>& slot = registry.loggers[name];
    if (!slot) slot = std::make_shared<CLogUtil>();
    return slot;
}

CLogUtil::~CLogUtil() {
    if (m_file) CloseHandle(m_file);
}

bool CLogUtil::Open(const std::wstring& path) {
    SpinGuard guard(&m_spin);
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
    size_t cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) CreateFolderTree(path.substr(0, cut));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_file = file;
    return true;
}

void CLogUtil::Close() {
    SpinGuard guard(&m_spin);
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
}

int CLogUtil::LogW(const wchar_t* format, ...) {
    if (!m_enabled || !format) return 0;
    va_list args;
    va_start(args, format);
    std::wstring text = win32::FormatV(format, args);
    va_end(args);
    if (text.empty()) return 0;
    return Write(ToLogText(text));
}

int CLogUtil::LogA(const char* format, ...) {
    if (!m_enabled || !format) return 0;
    va_list args;
    va_start(args, format);
    std::string text = win32::FormatV(format, args);
    va_end(args);
    if (text.empty()) return 0;
    return Write(text);
}

int CLogUtil::Write(const std::string& text) {
    std::string line = m_timeStamp ? TimePrefix() + text : text;
    if (m_normalize && line.size() > 2) line = NormalizeLineEnds(line);
    SpinGuard guard(&m_spin);
    if (m_debugOutput) OutputDebugStringA(line.c_str());
    if (m_stdOutput) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (m_fileOutput && m_file) {
        DWORD written = 0;
        WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        FlushFileBuffers(m_file);
    }
    return 1;
}

}  // namespace Korvix
