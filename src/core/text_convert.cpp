// Numbers and texts, and the code-page rules of the program's conversions.
#include "text_convert.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <cwctype>

namespace {

// Set once at start-up, read by every thread that converts text.
std::atomic<bool> g_systemCodePage{true};

constexpr UINT kChineseCodePage = 936;
constexpr LCID kChinesePrcLocale = 2052;

// The whole text up to its terminator; false when the conversion fails.
bool WideToMultiByte(UINT codePage, const wchar_t* text, std::string& out) {
    // With length -1 the count includes the terminator: L"ab" in code page 936 gives 3, and the
    // later resize keeps 2 bytes.
    int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    std::string buffer(static_cast<size_t>(size), '\0');
    // A second call that writes a count other than the measured one counts as failure, and out is
    // left untouched.
    if (WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr) != size) {
        return false;
    }
    buffer.resize(static_cast<size_t>(size) - 1);  // without the terminator
    out.swap(buffer);
    return true;
}

bool MultiByteToWide(UINT codePage, const char* text, std::wstring& out) {
    // No code page makes more characters than bytes: one conversion into a
    // buffer of that size, instead of a first one that only counts.
    const size_t bytes = std::strlen(text) + 1;
    // The size is handed to the API as an int, so a text of INT_MAX bytes or more, terminator
    // included, is refused rather than cut.
    if (bytes > size_t(INT_MAX)) return false;
    std::wstring buffer(bytes, L'\0');
    const int size = MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), int(bytes));
    if (size <= 0) return false;
    // Example: "ab" gets a buffer of 3, the call returns 3 with the terminator, and the result
    // keeps 2 characters.
    buffer.resize(static_cast<size_t>(size) - 1);
    out.swap(buffer);
    return true;
}

// The flag is read on every call rather than cached, so conversions follow whatever start-up
// stored; true gives the system code page, false 936.
UINT ApplicationCodePage() { return g_systemCodePage.load() ? CP_ACP : kChineseCodePage; }

}  // namespace

void SetApplicationCodePageFlag(bool systemCodePage) { g_systemCodePage.store(systemCodePage); }

bool ApplicationCodePageFlag() { return g_systemCodePage.load(); }

std::wstring IntToCString(int value) { return win32::FormatW(L"%d", value); }

std::wstring FloatToCString(float value) {
    return win32::FormatW(L"%.2f", static_cast<double>(value));
}

std::wstring IntToWString(int value) {
    // 24 places hold the longest 32-bit int, "-2147483648", with its terminator and room to spare.
    wchar_t buffer[24] = {};
    if (_itow_s(value, buffer, 10) != 0) return std::wstring();
    return buffer;
}

std::string Int64ToString(int64_t value) {
    return win32::FormatA("%I64d", static_cast<long long>(value));
}

std::string FormatString(const char* format, ...) {
    if (!format) return std::string();
    va_list args;
    va_start(args, format);
    std::string text = win32::FormatV(format, args);
    va_end(args);
    return text;
}

std::wstring WideToUpper(const std::wstring& text) {
    std::wstring upper = text;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return upper;
}

std::string NarrowToLower(const std::string& text) {
    std::string lower = text;
    // tolower gets the byte as unsigned char, because a negative char other than EOF is undefined
    // input for it.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsAllDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

int64_t GetLocalTimeSeconds() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME fileTime{};
    if (!SystemTimeToFileTime(&now, &fileTime)) return 0;
    // FILETIME counts 100-nanosecond ticks since 1601, so dividing by 10,000,000 gives seconds;
    // for example 25,000,000 ticks become 2. A failed conversion returns 0.
    uint64_t ticks =
        (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000u);
}

std::string WideToGbk(const std::wstring& text) {
    std::string narrow;
    // The text is converted up to its first NUL, and a failed conversion leaves narrow empty.
    WideToMultiByte(ApplicationCodePage(), text.c_str(), narrow);
    return narrow;
}

std::wstring GbkToWide(const std::string& text) {
    // The text up to its first NUL, as its C string reads, decoded once
    // straight into the result (lists decode thousands of these).
    const size_t end = text.find('\0');
    // Without a NUL the whole string is decoded; with one, for example "ab\0cd", only "ab" is.
    if (end == std::string::npos) return win32::Widen(text, ApplicationCodePage());
    return win32::Widen(text.substr(0, end), ApplicationCodePage());
}

std::wstring AnsiToWide(const std::string& text) {
    std::wstring wide;
    // Empty input returns at once with no call; a text with inner NULs is converted only up to the
    // first.
    if (!text.empty()) MultiByteToWide(CP_ACP, text.c_str(), wide);
    return wide;
}

std::wstring Utf8ToCString(const std::string& text) {
    std::wstring wide;
    MultiByteToWide(CP_UTF8, text.c_str(), wide);
    return wide;
}

namespace Korvix {

UINT RuleCodePage() {
    // The locale is read from the system on every call; 2052 keeps the system code page, and any
    // other locale forces 936.
    return GetSystemDefaultLCID() == kChinesePrcLocale ? CP_ACP : kChineseCodePage;
}

bool TryWideToNarrow(const wchar_t* text, std::string& out, UINT codePage) {
    if (!text) return false;
    // A codePage of 0 is replaced by the rule's choice; callers pass CP_UTF8 or another page to
    // override it.
    return WideToMultiByte(codePage != 0 ? codePage : RuleCodePage(), text, out);
}

bool TryNarrowToWide(const char* text, std::wstring& out, UINT codePage) {
    if (!text) return false;
    return MultiByteToWide(codePage != 0 ? codePage : RuleCodePage(), text, out);
}

std::string WideToNarrow(const std::wstring& text, UINT codePage) {
    std::string narrow;
    // The bool is dropped, so a failed conversion just leaves the result empty.
    TryWideToNarrow(text.c_str(), narrow, codePage);
    return narrow;
}

std::wstring NarrowToWide(const std::string& text, UINT codePage) {
    std::wstring wide;
    TryNarrowToWide(text.c_str(), wide, codePage);
    return wide;
}

}  // namespace Korvix
