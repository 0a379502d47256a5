// The application debug log and the set-up of the "main" logger.
#include "debug_log.h"

#include <atomic>
#include <cstdarg>

#include "log_util.h"
#include "path_utils.h"
#include "text_convert.h"

namespace {

constexpr int kMaxMessageChars = 10240;
constexpr UINT kLogCodePage = 936;  // the code page of the "chs" locale
const wchar_t kLogFileName[] = L"qvrswork.log";
const wchar_t kMarkerFileName[] = L"writelogg.log";

struct DebugLogState {
    DebugLogState() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
    std::atomic<bool> fileOutput{false};
    std::atomic<ULONGLONG> rollOverBytes{kDebugLogRollOverBytes};
    std::wstring basePath;     // guarded by the section
    std::wstring currentPath;  // guarded by the section
};

// Lives until the process ends, so threads may log during its end.
DebugLogState& State() {
    static DebugLogState* state = new DebugLogState;
    return *state;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "[yyyy-mm-dd hh:mm:ss mmmm] " in local time.
std::string LinePrefix() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char prefix[260] = {};
    sprintf_s(prefix, "[%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.4d] ", now.wYear, now.wMonth, now.wDay,
              now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return prefix;
}

// Every line end as exactly one "\r\n": a lone "\n" gains its "\r".
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) result.push_back(L'\r');
        result.push_back(text[i]);
    }
    return result;
}

HANDLE OpenForAppend(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file beside the base file that takes over once the current one is too
// large: the base file name preceded by the bracketed local time.
std::wstring RollOverPath(const std::wstring& basePath) {
    size_t cut = basePath.find_last_of(L'\\');
    std::wstring folder = cut == std::wstring::npos ? L"" : basePath.substr(0, cut);
    std::wstring name = cut == std::wstring::npos ? basePath : basePath.substr(cut + 1);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return win32::FormatW(L"%s\\[%.4d%.2d%.2d%.2d%.2d%.2d]%s", folder.c_str(), now.wYear,
                          now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, name.c_str());
}

// Appends one line; called inside the section. A file that cannot be opened
// loses the line.
void AppendLine(DebugLogState& state, const std::wstring& line) {
    HANDLE file = OpenForAppend(state.currentPath);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) &&
        static_cast<ULONGLONG>(size.QuadPart) > state.rollOverBytes.load()) {
        CloseHandle(file);
        state.currentPath = RollOverPath(state.basePath);
        file = OpenForAppend(state.currentPath);
        if (file == INVALID_HANDLE_VALUE) return;
    }
    std::string bytes = win32::Narrow(WithCrLf(line), kLogCodePage);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void InitLogFiles() { InitLogFiles(GetModuleDir()); }

void InitLogFiles(const std::wstring& folder) {
    DebugLogState& state = State();
    EnterCriticalSection(&state.section);
    state.basePath = folder + L"\\" + kLogFileName;
    state.currentPath = state.basePath;
    state.fileOutput = FileExists(folder + L"\\" + kMarkerFileName);
    LeaveCriticalSection(&state.section);
}

void DebugLogW(const wchar_t* format, ...) {
    DebugLogState& state = State();
    if (!state.fileOutput) return;
    EnterCriticalSection(&state.section);
    if (format) {
        va_list args;
        va_start(args, format);
        va_list counting;
        va_copy(counting, args);
        int length = _vscwprintf(format, counting);
        va_end(counting);
        if (length > 0 && length <= kMaxMessageChars) {
            std::wstring message = win32::FormatV(format, args);
            AppendLine(state, AnsiToWide(LinePrefix()) + message);
        }
        va_end(args);
    }
    LeaveCriticalSection(&state.section);
}

void DebugLogA(const char* format, ...) {
    DebugLogState& state = State();
    if (!state.fileOutput) return;
    EnterCriticalSection(&state.section);
    if (format) {
        va_list args;
        va_start(args, format);
        va_list counting;
        va_copy(counting, args);
        int length = _vscprintf(format, counting);
        va_end(counting);
        if (length > 0 && length <= kMaxMessageChars) {
            std::string message = win32::FormatV(format, args);
            AppendLine(state, AnsiToWide(LinePrefix()) + AnsiToWide(message));
        }
        va_end(args);
    }
    LeaveCriticalSection(&state.section);
}

void EnableMainLog() { EnableMainLog(GetModuleDir()); }

void EnableMainLog(const std::wstring& folder) {
    if (!FileExists(folder + L"\\" + kMarkerFileName)) return;
    std::shared_ptr<Korvix::CLogUtil> logger = Korvix::CLogUtil::GetInstance(L"main");
    logger->SetEnabled(1);
    logger->SetDebugOutput(1);
    logger->Open(folder + L"\\log.txt");
}

void SetDebugLogRollOverBytes(ULONGLONG bytes) { State().rollOverBytes = bytes; }
