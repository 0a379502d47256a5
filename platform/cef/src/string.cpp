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

// Converts `text` into `out`: runs of ASCII, the bulk of most texts, are
// copied whole (the same characters in either form); `convertOne` converts
// each other character, advancing the index past it.
template <class Text, class Out, class ConvertOne>
void ConvertText(const Text& text, Out& out, ConvertOne convertOne) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && static_cast<uint32_t>(text[end]) < 0x80) ++end;
        if (end == i) {
            convertOne(i);
            continue;
        }
        const size_t at = out.size();
        out.resize(at + (end - i));
        for (size_t k = i; k < end; ++k)
            out[at + (k - i)] = static_cast<typename Out::value_type>(text[k]);
        i = end;
    }
}

}  // namespace

std::string CefString::ToString() const {
    std::string out;
    ConvertText(str_, out, [&](size_t& i) { win32::AppendUtf8(out, NextUtf16(str_, i)); });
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
    ConvertText(utf8, str_, [&](size_t& i) { AppendUtf16(str_, NextUtf8(utf8, i)); });
}

void CefString::FromWString(const std::wstring& wide) {
    str_.clear();
    str_.reserve(wide.size());
    for (wchar_t c : wide) AppendUtf16(str_, static_cast<char32_t>(c));
}
