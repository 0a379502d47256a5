// CefString conversions between UTF-16, UTF-8 and wide (UTF-32) text.
// Ill-formed input becomes U+FFFD.
#include "include/internal/cef_string.h"

#include <cstdint>

#include "win32/text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Reads one code point of UTF-16 at i (advancing i).
char32_t NextUtf16(const std::u16string& s, size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            char32_t low = s[i++];
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
    return c;
}

// Reads one code point of UTF-8 at i (advancing i).
char32_t NextUtf8(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

// The end of the run of ASCII characters that starts at `from`.
template <class Text>
size_t AsciiRunEnd(const Text& text, size_t from) {
    while (from < text.size() && static_cast<uint32_t>(text[from]) < 0x80) ++from;
    return from;
}

// Appends text[from, to), all ASCII, to `out` unit by unit: the same
// characters in either form.
template <class Out, class Text>
void AppendAscii(Out& out, const Text& text, size_t from, size_t to) {
    const size_t at = out.size();
    out.resize(at + (to - from));
    for (size_t k = from; k < to; ++k)
        out[at + (k - from)] = static_cast<typename Out::value_type>(text[k]);
}

}  // namespace

// Runs of ASCII, the bulk of most texts, are copied whole; the rest goes
// character by character.
std::string CefString::ToString() const {
    std::string out;
    out.reserve(str_.size());
    for (size_t i = 0; i < str_.size();) {
        const size_t ascii = AsciiRunEnd(str_, i);
        if (ascii > i) {
            AppendAscii(out, str_, i, ascii);
            i = ascii;
            continue;
        }
        win32::AppendUtf8(out, NextUtf16(str_, i));
    }
    return out;
}

std::wstring CefString::ToWString() const {
    std::wstring out;
    out.reserve(str_.size());
    for (size_t i = 0; i < str_.size();) out += static_cast<wchar_t>(NextUtf16(str_, i));
    return out;
}

void CefString::FromString(const std::string& utf8) {
    str_.clear();
    str_.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t ascii = AsciiRunEnd(utf8, i);
        if (ascii > i) {
            AppendAscii(str_, utf8, i, ascii);
            i = ascii;
            continue;
        }
        AppendUtf16(str_, NextUtf8(utf8, i));
    }
}

void CefString::FromWString(const std::wstring& wide) {
    str_.clear();
    str_.reserve(wide.size());
    for (wchar_t c : wide) AppendUtf16(str_, static_cast<char32_t>(c));
}
