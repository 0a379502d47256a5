// MSVC C runtime extras: the string, conversion and bounds-checked functions
// Windows program code uses and glibc does not provide.
//
// Case-insensitive comparisons and case changes work as in the "C" locale,
// whatever locale the process has set: narrow text folds ASCII letters only,
// wide text folds with towlower/towupper of the C locale (which in glibc also
// changes only the ASCII letters). Strings compare by their lower-case forms,
// so "_" sorts before letters as it does with MSVC.
//
// The bounds-checked functions return errno_t: 0, EINVAL for a null or empty
// destination or a null source, ERANGE when the result does not fit, and
// STRUNCATE when _TRUNCATE was asked for and the text was cut. On EINVAL with
// a usable destination and on ERANGE the destination is left empty. Where
// MSVC would call the invalid-parameter handler they simply return the code.
#pragma once

#include <cerrno>
#include <cstddef>

#include "win32/types.h"

typedef int errno_t;

#define _TRUNCATE (static_cast<size_t>(-1))
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// Number of elements of an array; refuses pointers at compile time.
template <typename T, size_t N>
char (*Win32CountofHelper(T (&)[N]))[N];
#define _countof(array) (sizeof(*Win32CountofHelper(array)))

int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
wchar_t* _wcslwr(wchar_t* text);
wchar_t* _wcsupr(wchar_t* text);
char* _strlwr(char* text);
char* _strupr(char* text);

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count);
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t strcpy_s(char* dest, size_t destSize, const char* src);
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t destSize, const char* src);

// The forms that take the destination size from an array.
template <size_t N>
inline errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) {
    return wcscpy_s(dest, N, src);
}
template <size_t N>
inline errno_t wcsncpy_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
    return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) {
    return wcscat_s(dest, N, src);
}
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char* src) {
    return strcpy_s(dest, N, src);
}
template <size_t N>
inline errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
    return strncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t strcat_s(char (&dest)[N], const char* src) {
    return strcat_s(dest, N, src);
}

// Text to numbers. Out-of-range values clamp to the limits of the result
// type and set errno to ERANGE; a null pointer gives 0 and EINVAL.
int _wtoi(const wchar_t* text);
LONG _wtol(const wchar_t* text);
__int64 _wtoi64(const wchar_t* text);
__int64 _atoi64(const char* text);
double _wtof(const wchar_t* text);

// Numbers to text in radix 2..36 with lower-case digits. Only radix 10
// writes a minus sign; other radixes show the bits of the value as unsigned.
errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix);
errno_t _itoa_s(int value, char* buffer, size_t size, int radix);
errno_t _ltow_s(LONG value, wchar_t* buffer, size_t size, int radix);
errno_t _i64tow_s(__int64 value, wchar_t* buffer, size_t size, int radix);
errno_t _ui64tow_s(ULONGLONG value, wchar_t* buffer, size_t size, int radix);

template <size_t N>
inline errno_t _itow_s(int value, wchar_t (&buffer)[N], int radix) {
    return _itow_s(value, buffer, N, radix);
}
template <size_t N>
inline errno_t _itoa_s(int value, char (&buffer)[N], int radix) {
    return _itoa_s(value, buffer, N, radix);
}
template <size_t N>
inline errno_t _ltow_s(LONG value, wchar_t (&buffer)[N], int radix) {
    return _ltow_s(value, buffer, N, radix);
}
template <size_t N>
inline errno_t _i64tow_s(__int64 value, wchar_t (&buffer)[N], int radix) {
    return _i64tow_s(value, buffer, N, radix);
}
template <size_t N>
inline errno_t _ui64tow_s(ULONGLONG value, wchar_t (&buffer)[N], int radix) {
    return _ui64tow_s(value, buffer, N, radix);
}
