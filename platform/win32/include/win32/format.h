// printf-style formatting with the MSVC meanings, narrow and wide.
//
// One engine serves every function here. Program code written for MSVC
// assumes these meanings, which differ from glibc's:
//   - In a wide format %s and %c take wide text, %S, %hs, %C and %hc narrow
//     text; in a narrow format %s and %c take narrow text, %S, %ls, %ws, %C
//     and %lc wide text. Text crossing from one width to the other goes
//     through the ANSI code page.
//   - The l modifier on integers means 32 bits (MSVC's long); %I64 and %ll
//     mean 64 bits, %I32 32 bits, %I, %z and %t pointer size.
//   - %p prints the pointer as upper-case hex digits padded to its full width.
//   - %a without a precision prints all 13 hex digits of the fraction.
//   - A null string pointer prints "(null)" (precision still applies).
//   - Positional arguments (%1$s, %2$*3$d) may be used, but then by every
//     conversion of the format.
// %n is refused, as are unknown conversions and mixed positional and
// sequential arguments: the functions then report an error (-1, an empty
// result) and never write through an argument.
//
// No format-checking attributes are attached: gcc would check them with the
// glibc meanings and misreport correct MSVC formats.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "win32/crt.h"
#include "win32/types.h"

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007A))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057))

// Wide.
// The _s functions: -1 and an empty buffer (when there is one) for a null
// buffer or format, a zero size, a bad format, or output that does not fit.
int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, ...);
int vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
// Writes at most `count` characters (as many as fit for _TRUNCATE) and a
// terminator; -1 when the output was cut.
int _snwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...);
int _vsnwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, va_list args);
// Writes at most `count` characters; the terminator only when there is room.
// Returns the length, or -1 when the output is longer than `count`.
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
// Length the output would have, without the terminator.
int _scwprintf(const wchar_t* format, ...);
int _vscwprintf(const wchar_t* format, va_list args);
// At most 1023 characters and a terminator (the 1024-character buffer limit).
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
// Always terminates a non-empty buffer; STRSAFE_E_INSUFFICIENT_BUFFER when
// the output was cut.
HRESULT StringCchPrintfW(LPWSTR dest, size_t destCount, LPCWSTR format, ...);

// Narrow, with the same rules.
int sprintf_s(char* buffer, size_t size, const char* format, ...);
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
HRESULT StringCchPrintfA(LPSTR dest, size_t destCount, LPCSTR format, ...);

// The forms that take the buffer size from an array.
template <size_t N>
inline int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}
template <size_t N>
inline int vswprintf_s(wchar_t (&buffer)[N], const wchar_t* format, va_list args) {
    return vswprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int _snwprintf_s(wchar_t (&buffer)[N], size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = _vsnwprintf_s(buffer, N, count, format, args);
    va_end(args);
    return result;
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}
template <size_t N>
inline int vsprintf_s(char (&buffer)[N], const char* format, va_list args) {
    return vsprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = _vsnprintf_s(buffer, N, count, format, args);
    va_end(args);
    return result;
}

namespace win32 {

// The formatted text; empty when the format is refused.
std::wstring FormatW(const wchar_t* format, ...);
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatA(const char* format, ...);
std::string FormatV(const char* format, va_list args);

}  // namespace win32
