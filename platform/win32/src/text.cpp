// Code pages and the conversions between narrow and wide text.
//
// Each code page except UTF-8 is turned into lookup tables the first time it
// is used: glibc's iconv decodes every single byte and every lead/trail pair
// once, and from then on conversions are plain table look-ups that any number
// of threads may run at the same time (iconv descriptors themselves are not
// shareable, so the one used to build a table lives only while it is built).
// UTF-8 is converted by hand so that invalid input is handled exactly: each
// maximal ill-formed subsequence becomes one U+FFFD.
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "text_internal.h"
#include "win32/errors.h"
#include "win32/text.h"

namespace {

constexpr UINT kDefaultCodePage = 936;
constexpr LCID kDefaultLocale = 2052;
constexpr LANGID kDefaultUiLanguage = 2052;

constexpr char32_t kInvalid = 0xFFFFFFFF;  // byte or pair that decodes to nothing
constexpr char32_t kLead = 0xFFFFFFFE;     // first byte of a two-byte character
constexpr uint16_t kUnmapped = 0xFFFF;     // no encoding for this character
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------
// The simulated system.

struct SimulatedSystem {
    std::atomic<UINT> ansiCodePage{kDefaultCodePage};
    std::atomic<UINT> oemCodePage{kDefaultCodePage};
    std::atomic<LCID> locale{kDefaultLocale};
    std::atomic<LANGID> uiLanguage{kDefaultUiLanguage};
};

SimulatedSystem g_system;
std::once_flag g_systemLoaded;

// Reads a decimal environment variable; `fallback` when unset or malformed.
unsigned long DecimalFromEnvironment(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    errno = 0;
    unsigned long parsed = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0') return fallback;
    return parsed;
}

void LoadSystemFromEnvironment() {
    g_system.ansiCodePage =
        static_cast<UINT>(DecimalFromEnvironment("WIN32_ACP", kDefaultCodePage));
    g_system.oemCodePage =
        static_cast<UINT>(DecimalFromEnvironment("WIN32_OEMCP", kDefaultCodePage));
    g_system.locale = static_cast<LCID>(DecimalFromEnvironment("WIN32_LCID", kDefaultLocale));
    g_system.uiLanguage =
        static_cast<LANGID>(DecimalFromEnvironment("WIN32_UILANG", kDefaultUiLanguage));
}

SimulatedSystem& System() {
    std::call_once(g_systemLoaded, LoadSystemFromEnvironment);
    return g_system;
}

// ---------------------------------------------------------------------------
// Code page tables.

struct CodePageTable {
    bool usable = false;
    bool doubleByte = false;
    char32_t single[256];
    std::vector<char32_t> pairs;    // indexed by lead << 8 | trail
    std::vector<uint16_t> reverse;  // BMP character -> byte or lead << 8 | trail
    std::unordered_map<char32_t, uint16_t> reverseAbove;  // characters past the BMP
    char32_t unicodeDefault = '?';                        // what undecodable input becomes

    uint16_t Encode(char32_t c) const {
        if (c < 0x10000) return reverse[c];
        auto found = reverseAbove.find(c);
        return found == reverseAbove.end() ? kUnmapped : found->second;
    }
};

// Code pages this layer knows, by Windows number and glibc iconv name.
struct CodePageName {
    UINT id;
    const char* iconvName;
};
constexpr CodePageName kCodePageNames[] = {
    {437, "CP437"},   {850, "CP850"},      {866, "CP866"},        {874, "CP874"},
    {932, "CP932"},   {936, "CP936"},      {949, "CP949"},        {950, "CP950"},
    {1250, "CP1250"}, {1251, "CP1251"},    {1252, "CP1252"},      {1253, "CP1253"},
    {1254, "CP1254"}, {1255, "CP1255"},    {1256, "CP1256"},      {1257, "CP1257"},
    {1258, "CP1258"}, {20127, "US-ASCII"}, {28591, "ISO-8859-1"},
};
constexpr size_t kCodePageCount = sizeof(kCodePageNames) / sizeof(kCodePageNames[0]);

// Built on first use: conversions may run while other translation units'
// globals are constructed (the application globals convert text before the
// program's entry), so the tables cannot be a global of their own that would
// be constructed, and emptied, after a first conversion had filled them.
CodePageTable& Table(size_t index) {
    static CodePageTable tables[kCodePageCount];
    return tables[index];
}
std::once_flag g_tablesBuilt[kCodePageCount];

enum class Decoded { kOne, kIncomplete, kInvalid };

// Decodes `length` bytes as exactly one character with a fresh shift state.
Decoded DecodeOne(iconv_t cd, const unsigned char* bytes, size_t length, char32_t& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char input[4];
    std::memcpy(input, bytes, length);
    wchar_t output[4];
    char* in = input;
    size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(output);
    size_t outLeft = sizeof(output);
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (result == static_cast<size_t>(-1)) {
        return errno == EINVAL ? Decoded::kIncomplete : Decoded::kInvalid;
    }
    size_t produced = (sizeof(output) - outLeft) / sizeof(wchar_t);
    if (produced != 1 || inLeft != 0) return Decoded::kInvalid;
    out = static_cast<char32_t>(output[0]);
    return Decoded::kOne;
}

void BuildTable(UINT id, const char* iconvName, CodePageTable& table) {
    iconv_t cd = iconv_open("WCHAR_T", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;

    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        char32_t c = 0;
        switch (DecodeOne(cd, &byte, 1, c)) {
            case Decoded::kOne:
                table.single[b] = c;
                break;
            case Decoded::kIncomplete:
                table.single[b] = kLead;
                table.doubleByte = true;
                break;
            case Decoded::kInvalid:
                table.single[b] = kInvalid;
                break;
        }
    }
    if (table.doubleByte) {
        table.pairs.assign(0x10000, kInvalid);
        for (int lead = 0; lead < 256; ++lead) {
            if (table.single[lead] != kLead) continue;
            for (int trail = 1; trail < 256; ++trail) {
                unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(trail)};
                char32_t c = 0;
                if (DecodeOne(cd, pair, 2, c) == Decoded::kOne) table.pairs[lead << 8 | trail] = c;
            }
        }
        // Double-byte code pages show undecodable input as a katakana middle dot.
        table.unicodeDefault = 0x30FB;
    }
    iconv_close(cd);

    if (id == 1252) {
        // Windows decodes the five bytes 1252 leaves undefined to the C1
        // controls of the same value instead of refusing them.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) table.single[b] = static_cast<char32_t>(b);
    }

    // The reverse direction prefers single bytes, then the lowest pair.
    table.reverse.assign(0x10000, kUnmapped);
    auto addReverse = [&table](char32_t c, uint16_t code) {
        if (c < 0x10000) {
            if (table.reverse[c] == kUnmapped) table.reverse[c] = code;
        } else {
            table.reverseAbove.emplace(c, code);
        }
    };
    for (int b = 0; b < 256; ++b) {
        char32_t c = table.single[b];
        if (c != kLead && c != kInvalid) addReverse(c, static_cast<uint16_t>(b));
    }
    for (size_t code = 0; code < table.pairs.size(); ++code) {
        if (table.pairs[code] != kInvalid)
            addReverse(table.pairs[code], static_cast<uint16_t>(code));
    }
    table.usable = true;
}

// The tables for a resolved code page, or null when the code page is unknown.
const CodePageTable* TableFor(UINT codePage) {
    for (size_t i = 0; i < kCodePageCount; ++i) {
        if (kCodePageNames[i].id != codePage) continue;
        CodePageTable& table = Table(i);
        std::call_once(g_tablesBuilt[i], BuildTable, kCodePageNames[i].id,
                       kCodePageNames[i].iconvName, std::ref(table));
        return table.usable ? &table : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Decoding and encoding. Each returns false only for invalid input in strict
// mode; `out` receives the whole converted text.

bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::wstring& out) {
    // Never more characters than bytes: one reservation, and runs of ASCII
    // bytes are copied in one step each.
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        unsigned char b0 = s[i];
        if (b0 < 0x80) {
            size_t end = i + 1;
            while (end < n && s[end] < 0x80) ++end;
            out.append(s + i, s + end);
            i = end;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        int taken = 1;
        bool complete = need > 0;
        for (int k = 1; k <= need; ++k) {
            unsigned char first = k == 1 ? lo : 0x80, last = k == 1 ? hi : 0xBF;
            if (i + k >= n || s[i + k] < first || s[i + k] > last) {
                complete = false;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
            ++taken;
        }
        if (complete) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            if (strict) return false;
            out.push_back(static_cast<wchar_t>(kReplacement));
        }
        i += taken;
    }
    return true;
}

bool DecodeTable(const CodePageTable& table, const unsigned char* s, size_t n, bool strict,
                 std::wstring& out) {
    out.reserve(out.size() + n);  // never more characters than bytes
    size_t i = 0;
    while (i < n) {
        char32_t c = table.single[s[i]];
        if (c == kLead) {
            bool lone = i + 1 == n || s[i + 1] == 0;
            if (!lone) {
                char32_t pair = table.pairs[s[i] << 8 | s[i + 1]];
                if (pair != kInvalid) {
                    out.push_back(static_cast<wchar_t>(pair));
                    i += 2;
                    continue;
                }
            }
            if (strict) return false;
            if (lone) {
                // A lead byte with nothing after it (the end or a NUL) is '?'.
                out.push_back(L'?');
                ++i;
                continue;
            }
            out.push_back(static_cast<wchar_t>(table.unicodeDefault));
            // A trail byte in the range of trail bytes belongs to the broken
            // pair; anything lower is a character of its own.
            i += (i + 1 < n && s[i + 1] >= 0x40) ? 2 : 1;
            continue;
        }
        if (c == kInvalid) {
            if (strict) return false;
            c = table.unicodeDefault;
        }
        out.push_back(static_cast<wchar_t>(c));
        ++i;
    }
    return true;
}

// False in strict mode when a character has no UTF-8 form.
bool EncodeUtf8(const wchar_t* w, size_t n, bool strict, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        if (!win32::AppendUtf8(out, static_cast<char32_t>(w[i])) && strict) return false;
    }
    return true;
}

// Encodes with the table; a character the code page lacks is written by
// best fit where allowed, otherwise as `defaultBytes`.
void EncodeTable(const CodePageTable& table, UINT codePage, bool bestFit, const wchar_t* w,
                 size_t n, const std::string& defaultBytes, bool& usedDefault, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t code = table.Encode(static_cast<char32_t>(w[i]));
        if (code == kUnmapped && bestFit) {
            uint16_t near = win32::text::BestFit(codePage, static_cast<char32_t>(w[i]));
            if (near != 0) code = near;
        }
        if (code == kUnmapped) {
            out += defaultBytes;
            usedDefault = true;
        } else if (code > 0xFF) {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        } else {
            out.push_back(static_cast<char>(code));
        }
    }
}

// The bytes of the first character of a caller's default character string.
std::string DefaultBytes(const CodePageTable& table, LPCSTR defaultChar) {
    if (!defaultChar || !*defaultChar) return "?";
    unsigned char first = static_cast<unsigned char>(defaultChar[0]);
    if (table.single[first] == kLead && defaultChar[1] != '\0') return std::string(defaultChar, 2);
    return std::string(1, defaultChar[0]);
}

// Copies a converted result into the caller's buffer with the Windows rules:
// no buffer asks for the size, a buffer too small fails after taking the
// first `fitting` units (whole characters only).
template <typename Ch>
int Deliver(const std::basic_string<Ch>& result, Ch* buffer, int bufferCount, size_t fitting) {
    if (result.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(result.size());
    if (bufferCount == 0) return needed;
    if (needed > bufferCount) {
        std::memcpy(buffer, result.data(), fitting * sizeof(Ch));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, result.data(), result.size() * sizeof(Ch));
    return needed;
}

// Converts without touching the last error on success; false on failure with
// the last error set.
bool ToWide(UINT codePage, const char* text, size_t length, bool strict, std::wstring& out) {
    UINT resolved = win32::text::ResolveCodePage(codePage);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (resolved == CP_UTF8) {
        if (DecodeUtf8(bytes, length, strict, out)) return true;
    } else {
        const CodePageTable* table = TableFor(resolved);
        if (!table) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (DecodeTable(*table, bytes, length, strict, out)) return true;
    }
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

bool ToNarrow(UINT codePage, DWORD flags, const wchar_t* text, size_t length, LPCSTR defaultChar,
              bool& usedDefault, std::string& out) {
    UINT resolved = win32::text::ResolveCodePage(codePage);
    usedDefault = false;
    if (resolved == CP_UTF8) {
        if (EncodeUtf8(text, length, (flags & WC_ERR_INVALID_CHARS) != 0, out)) return true;
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    const CodePageTable* table = TableFor(resolved);
    if (!table) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    EncodeTable(*table, resolved, (flags & WC_NO_BEST_FIT_CHARS) == 0, text, length,
                DefaultBytes(*table, defaultChar), usedDefault, out);
    return true;
}

// The flags WideCharToMultiByte accepts for a resolved code page.
bool ValidNarrowingFlags(UINT codePage, DWORD flags) {
    if (codePage == CP_UTF8) return (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) == 0;
    if (codePage == CP_UTF7) return flags == 0;
    const DWORD known =
        WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    return (flags & ~known) == 0;
}

}  // namespace

namespace win32::text {

UINT ResolveCodePage(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return System().ansiCodePage;
        case CP_OEMCP:
            return System().oemCodePage;
        default:
            return codePage;
    }
}

size_t WholeCharsPrefix(UINT codePage, const char* text, size_t length) {
    UINT resolved = ResolveCodePage(codePage);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (resolved == CP_UTF8) {
        // Step back over a multi-byte sequence that the end cuts short.
        size_t start = length;
        while (start > 0 && length - start < 4 && (s[start - 1] & 0xC0) == 0x80) --start;
        if (start == 0) return length;
        unsigned char lead = s[start - 1];
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return (length - (start - 1) < need) ? start - 1 : length;
    }
    const CodePageTable* table = TableFor(resolved);
    if (!table || !table->doubleByte) return length;
    size_t i = 0;
    while (i < length) {
        size_t step = table->single[s[i]] == kLead ? 2 : 1;
        if (i + step > length) return i;
        i += step;
    }
    return length;
}

bool IsLeadByte(UINT codePage, unsigned char byte) {
    UINT resolved = ResolveCodePage(codePage);
    if (resolved == CP_UTF8) return false;
    const CodePageTable* table = TableFor(resolved);
    return table && table->single[byte] == kLead;
}

size_t CharsPrefix(UINT codePage, const char* text, size_t maxChars) {
    UINT resolved = ResolveCodePage(codePage);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const CodePageTable* table = resolved == CP_UTF8 ? nullptr : TableFor(resolved);
    size_t i = 0;
    for (size_t chars = 0; chars < maxChars && s[i] != 0; ++chars) {
        if (resolved == CP_UTF8) {
            // A lead byte and the continuation bytes after it.
            ++i;
            while ((s[i] & 0xC0) == 0x80) ++i;
        } else {
            i += (table && table->single[s[i]] == kLead && s[i + 1] != 0) ? 2 : 1;
        }
    }
    return i;
}

}  // namespace win32::text

// Any negative source length means the text runs to its NUL, which is
// converted too.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
    if (!multiByte || multiByteCount == 0 || wideCount < 0 || (!wide && wideCount != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length =
        multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::wstring result;
    if (!ToWide(codePage, multiByte, length, (flags & MB_ERR_INVALID_CHARS) != 0, result)) return 0;
    return Deliver(result, wide, wideCount, static_cast<size_t>(wideCount));
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    // A failed call leaves no stale "default used" behind.
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!wide || wideCount == 0 || multiByteCount < 0 || (!multiByte && multiByteCount != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT resolved = win32::text::ResolveCodePage(codePage);
    if ((resolved == CP_UTF8 || resolved == CP_UTF7) && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ValidNarrowingFlags(resolved, flags)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length = wideCount < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
    std::string result;
    bool usedDefault = false;
    if (!ToNarrow(resolved, flags, wide, length, defaultChar, usedDefault, result)) return 0;
    size_t fitting = result.size() > static_cast<size_t>(multiByteCount)
                         ? win32::text::WholeCharsPrefix(resolved, result.data(),
                                                         static_cast<size_t>(multiByteCount))
                         : result.size();
    int written = Deliver(result, multiByte, multiByteCount, fitting);
    if (written && usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return written;
}

UINT GetACP() { return System().ansiCodePage; }
UINT GetOEMCP() { return System().oemCodePage; }
LCID GetSystemDefaultLCID() { return System().locale; }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(System().locale & 0xFFFF); }
LANGID GetSystemDefaultUILanguage() { return System().uiLanguage; }
LANGID GetUserDefaultUILanguage() { return System().uiLanguage; }

namespace win32 {

std::wstring Widen(const std::string& text, UINT codePage) {
    std::wstring result;
    if (!text.empty()) ToWide(codePage, text.data(), text.size(), false, result);
    return result;
}

std::string Narrow(const std::wstring& text, UINT codePage) {
    std::string result;
    bool usedDefault = false;
    if (!text.empty())
        ToNarrow(codePage, 0, text.data(), text.size(), nullptr, usedDefault, result);
    return result;
}

void SetSimulatedCodePages(UINT ansiCodePage, UINT oemCodePage) {
    System().ansiCodePage = ansiCodePage;
    System().oemCodePage = oemCodePage;
}

void SetSimulatedLocale(LCID systemDefaultLocale, LANGID uiLanguage) {
    System().locale = systemDefaultLocale;
    System().uiLanguage = uiLanguage;
}

void ResetSimulatedSystem() {
    System();
    LoadSystemFromEnvironment();
}

}  // namespace win32

namespace win32 {

bool AppendUtf8(std::string& out, char32_t c) {
    const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return valid;
}

std::string ToUtf8WithOffsets(const std::wstring& text, std::vector<int>* offsets) {
    std::string out;
    out.reserve(text.size());
    if (offsets) offsets->clear();
    for (wchar_t wc : text) {
        if (offsets) offsets->push_back(static_cast<int>(out.size()));
        AppendUtf8(out, static_cast<char32_t>(wc));
    }
    if (offsets) offsets->push_back(static_cast<int>(out.size()));
    return out;
}

}  // namespace win32
