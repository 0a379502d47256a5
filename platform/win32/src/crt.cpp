// MSVC C runtime extras on glibc.
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "win32/crt.h"

namespace {

// MSVC's result for a comparison it could not make.
constexpr int kCompareError = INT_MAX;

// The "C" locale, so case folding does not follow whatever locale the
// program sets.
locale_t CLocale() {
    // Built once on the first call and kept for the life of the process, so every wide fold uses
    // the same locale object.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

int Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Folds only the ASCII letters, whatever the locale: 'Q' becomes 'q', while bytes of 0x80 and
    // above keep their value as unsigned char, so they sort above every ASCII character.
    return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}
int Upper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? u - ('a' - 'A') : u;
}
// Wide characters fold through the C library's table for the "C" locale, not the program's current
// locale.
wint_t Lower(wchar_t c) { return towlower_l(static_cast<wint_t>(c), CLocale()); }
wint_t Upper(wchar_t c) { return towupper_l(static_cast<wint_t>(c), CLocale()); }

size_t Length(const char* s) { return std::strlen(s); }
size_t Length(const wchar_t* s) { return std::wcslen(s); }
size_t BoundedLength(const char* s, size_t max) { return strnlen(s, max); }
size_t BoundedLength(const wchar_t* s, size_t max) { return wcsnlen(s, max); }

template <typename Ch>
int CompareFolded(const Ch* a, const Ch* b, size_t count) {
    // A null argument sets errno to EINVAL and returns kCompareError instead of an ordering.
    if (!a || !b) {
        errno = EINVAL;
        return kCompareError;
    }
    for (size_t i = 0; i < count; ++i) {
        auto la = Lower(a[i]);
        auto lb = Lower(b[i]);
        // Folded values decide the order, so "abc" against "ABD" stops at index 2 with 'c' < 'd'
        // and gives -1; a count of 0 gives 0.
        if (la != lb) return la < lb ? -1 : 1;
        // The characters are equal here, so a terminator means both strings end together; without
        // this check the loop would read past the end when count is SIZE_MAX.
        if (a[i] == 0) break;
    }
    return 0;
}

template <typename Ch, typename Fold>
Ch* FoldInPlace(Ch* text, Fold fold) {
    if (!text) {
        errno = EINVAL;
        return nullptr;
    }
    // Characters are folded up to the terminator, and each result is narrowed back to the
    // character type.
    for (Ch* p = text; *p; ++p) *p = static_cast<Ch>(fold(*p));
    return text;
}

// Copies `count` characters of src (all of it for _TRUNCATE) into dest.
template <typename Ch>
errno_t CopyBounded(Ch* dest, size_t destSize, const Ch* src, size_t count) {
    // A null, empty destination with nothing to copy counts as success, before the null check
    // below rejects it.
    if (!dest && destSize == 0 && count == 0) return 0;
    if (!dest || destSize == 0) return EINVAL;
    if (!src) {
        dest[0] = 0;
        return count == 0 ? 0 : EINVAL;
    }
    bool truncate = count == _TRUNCATE;
    // With _TRUNCATE the whole source is measured; otherwise at most `count` characters are read,
    // so src need not be terminated within count.
    size_t length = truncate ? Length(src) : BoundedLength(src, count);
    errno_t result = 0;
    // With destSize 4 and "hello": _TRUNCATE copies "hel" and returns STRUNCATE; count 5 empties
    // dest and returns ERANGE; count 3 copies "hel" and returns 0.
    if (length >= destSize) {
        if (!truncate) {
            dest[0] = 0;
            return ERANGE;
        }
        length = destSize - 1;
        result = STRUNCATE;
    }
    std::memmove(dest, src, length * sizeof(Ch));
    dest[length] = 0;
    return result;
}

template <typename Ch>
errno_t CopyWhole(Ch* dest, size_t destSize, const Ch* src) {
    if (!dest || destSize == 0) return EINVAL;
    if (!src) {
        dest[0] = 0;
        return EINVAL;
    }
    size_t length = Length(src);
    // The terminator needs room too, so "abcd" into a buffer of size 4 returns ERANGE with dest
    // emptied.
    if (length >= destSize) {
        dest[0] = 0;
        return ERANGE;
    }
    std::memmove(dest, src, (length + 1) * sizeof(Ch));
    return 0;
}

template <typename Ch>
errno_t Append(Ch* dest, size_t destSize, const Ch* src) {
    if (!dest || destSize == 0) return EINVAL;
    if (!src) {
        dest[0] = 0;
        return EINVAL;
    }
    size_t have = BoundedLength(dest, destSize);
    // Scanning stops at destSize, so an unterminated buffer is never read beyond its size.
    if (have == destSize) {  // the destination is not terminated
        dest[0] = 0;
        return EINVAL;
    }
    size_t add = Length(src);
    // With size 8 and dest "abc", appending "defg" fits (3 + 4 = 7 < 8), but "defgh" reaches 8 and
    // empties dest.
    if (have + add >= destSize) {
        dest[0] = 0;
        return ERANGE;
    }
    std::memmove(dest + have, src, (add + 1) * sizeof(Ch));
    return 0;
}

// Writes `magnitude` in `radix`, with a minus sign when `negative`.
template <typename Ch>
errno_t ToText(bool negative, uint64_t magnitude, Ch* buffer, size_t size, int radix) {
    if (!buffer || size == 0) return EINVAL;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return EINVAL;
    }
    // 64 binary digits of a 64-bit magnitude are the most any radix yields, plus one spare.
    char digits[65];
    size_t count = 0;
    do {
        int digit = static_cast<int>(magnitude % static_cast<unsigned>(radix));
        // Digits are stored least significant first and reversed at copy time; letters are
        // lowercase, so 255 in radix 16 is "ff".
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    // Digits, an optional sign and the terminator: "-42" needs 4.
    size_t needed = count + (negative ? 1 : 0) + 1;
    if (needed > size) {
        buffer[0] = 0;
        return ERANGE;
    }
    size_t at = 0;
    if (negative) buffer[at++] = static_cast<Ch>('-');
    while (count > 0) buffer[at++] = static_cast<Ch>(digits[--count]);
    buffer[at] = 0;
    return 0;
}

template <typename Ch>
errno_t SignedToText(int64_t value, uint64_t unsignedView, Ch* buffer, size_t size, int radix) {
    // Only radix 10 shows a sign; other radixes print the caller's unsigned view, so -1 via
    // _itoa_s in radix 16 is "ffffffff".
    bool negative = radix == 10 && value < 0;
    // Negating in uint64_t keeps INT64_MIN valid: its magnitude is 9223372036854775808.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : unsignedView;
    return ToText(negative, magnitude, buffer, size, radix);
}

template <typename Result>
Result Clamp(long long value) {
    // Only 4-byte results clamp: "3000000000" through _wtoi gives INT32_MAX with errno ERANGE,
    // while an 8-byte result takes the parsed value unchanged.
    if (value > static_cast<long long>(INT32_MAX) && sizeof(Result) == 4) {
        errno = ERANGE;
        return static_cast<Result>(INT32_MAX);
    }
    if (value < static_cast<long long>(INT32_MIN) && sizeof(Result) == 4) {
        errno = ERANGE;
        return static_cast<Result>(INT32_MIN);
    }
    return static_cast<Result>(value);
}

template <typename Result>
Result ParseWide(const wchar_t* text) {
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    return Clamp<Result>(std::wcstoll(text, nullptr, 10));
}

}  // namespace

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return CompareFolded(a, b, SIZE_MAX); }
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
    return CompareFolded(a, b, count);
}
int _stricmp(const char* a, const char* b) { return CompareFolded(a, b, SIZE_MAX); }
int _strnicmp(const char* a, const char* b, size_t count) { return CompareFolded(a, b, count); }

wchar_t* _wcslwr(wchar_t* text) {
    return FoldInPlace(text, [](wchar_t c) { return Lower(c); });
}
wchar_t* _wcsupr(wchar_t* text) {
    return FoldInPlace(text, [](wchar_t c) { return Upper(c); });
}
char* _strlwr(char* text) {
    return FoldInPlace(text, [](char c) { return Lower(c); });
}
char* _strupr(char* text) {
    return FoldInPlace(text, [](char c) { return Upper(c); });
}

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return CopyWhole(dest, destSize, src);
}
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count) {
    return CopyBounded(dest, destSize, src, count);
}
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return Append(dest, destSize, src);
}
errno_t strcpy_s(char* dest, size_t destSize, const char* src) {
    return CopyWhole(dest, destSize, src);
}
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count) {
    return CopyBounded(dest, destSize, src, count);
}
errno_t strcat_s(char* dest, size_t destSize, const char* src) {
    return Append(dest, destSize, src);
}

int _wtoi(const wchar_t* text) { return ParseWide<int>(text); }
LONG _wtol(const wchar_t* text) { return ParseWide<LONG>(text); }
__int64 _wtoi64(const wchar_t* text) { return ParseWide<__int64>(text); }
__int64 _atoi64(const char* text) {
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    // No clamping here: the value is whatever strtoll returns.
    return std::strtoll(text, nullptr, 10);
}
double _wtof(const wchar_t* text) {
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    return std::wcstod(text, nullptr);
}

errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix) {
    // The 32-bit unsigned view is what non-decimal radixes print for negative values.
    return SignedToText(value, static_cast<uint32_t>(value), buffer, size, radix);
}
errno_t _itoa_s(int value, char* buffer, size_t size, int radix) {
    return SignedToText(value, static_cast<uint32_t>(value), buffer, size, radix);
}
errno_t _ltow_s(LONG value, wchar_t* buffer, size_t size, int radix) {
    return SignedToText(value, static_cast<uint32_t>(value), buffer, size, radix);
}
errno_t _i64tow_s(__int64 value, wchar_t* buffer, size_t size, int radix) {
    return SignedToText(value, static_cast<uint64_t>(value), buffer, size, radix);
}
errno_t _ui64tow_s(ULONGLONG value, wchar_t* buffer, size_t size, int radix) {
    // Unsigned input never carries a sign, in any radix.
    return ToText(false, value, buffer, size, radix);
}
