// Numbers and texts, and the conversions between wide and narrow text.
//
// Every wide/narrow conversion of the program follows one of four rules:
//   - the application rule (WideToGbk, GbkToWide): the system code page when
//     the process-wide code-page flag is set (the system UI language is
//     Simplified Chinese or cannot be read), else code page 936;
//   - the Korvix rule (Korvix::WideToNarrow and friends): the system code
//     page when the system default locale is 2052 (Chinese, PRC), else 936;
//     the narrow-to-wide forms take an explicit code page instead when it is
//     not 0 (CP_UTF8 for UTF-8);
//   - the system code page (AnsiToWide);
//   - UTF-8 (Utf8ToCString).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The process-wide code-page flag of the application rule. The application
// globals set it once at start-up; it may be read from any thread. Until it
// is set it holds true (the value for an unreadable UI language).
void SetApplicationCodePageFlag(bool systemCodePage);
bool ApplicationCodePageFlag();

// Numbers and case.
std::wstring IntToCString(int value);      // "%d"
std::wstring FloatToCString(float value);  // "%.2f"
std::wstring IntToWString(int value);      // decimal
std::string Int64ToString(int64_t value);  // "%I64d"
// Narrow printf-style text with the MSVC meanings; a null or refused format
// gives an empty text.
std::string FormatString(const char* format, ...);
std::wstring WideToUpper(const std::wstring& text);
std::string NarrowToLower(const std::string& text);
// True when the text is not empty and holds only the digits '0' to '9'.
bool IsAllDigits(const std::wstring& text);
// Local time as whole seconds since 1601-01-01.
int64_t GetLocalTimeSeconds();

// Application rule; empty on failure.
std::string WideToGbk(const std::wstring& text);
std::wstring GbkToWide(const std::string& text);
// System code page; empty input or a failed conversion gives empty text.
std::wstring AnsiToWide(const std::string& text);
// UTF-8.
std::wstring Utf8ToCString(const std::string& text);

namespace Korvix {

// The code page the Korvix rule picks for this system (CP_ACP or 936).
UINT RuleCodePage();

// False on a null input or a failed conversion; the output is then left as
// it was. A codePage of 0 means the Korvix rule.
bool TryWideToNarrow(const wchar_t* text, std::string& out, UINT codePage = 0);
bool TryNarrowToWide(const char* text, std::wstring& out, UINT codePage = 0);
// The same, returning the result directly (empty on failure).
std::string WideToNarrow(const std::wstring& text, UINT codePage = 0);
std::wstring NarrowToWide(const std::string& text, UINT codePage = 0);

}  // namespace Korvix
