#include "download_list_text.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "file_presence.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Counts the characters the list takes.
struct LengthCounter {
    size_t length = 0;
    void Wide(const wchar_t*, size_t count) { length += count; }
    void Ascii(const char*, size_t count) { length += count; }
};

// Writes the list into a buffer counted beforehand.
struct BufferWriter {
    wchar_t* at;
    void Wide(const wchar_t* text, size_t count) {
        std::wmemcpy(at, text, count);
        at += count;
    }
    void Ascii(const char* text, size_t count) {
        for (size_t i = 0; i < count; ++i) *at++ = static_cast<unsigned char>(text[i]);
    }
};

template <class Out, size_t N>
void Literal(Out& out, const char (&text)[N]) {
    out.Ascii(text, N - 1);
}

template <class Out>
void Number(Out& out, long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.Ascii(digits, size_t(end - digits));
}

template <class Out>
void Escape16(Out& out, uint32_t unit) {
    const char escaped[6] = {'\\',
                             'u',
                             kHex[(unit >> 12) & 0xF],
                             kHex[(unit >> 8) & 0xF],
                             kHex[(unit >> 4) & 0xF],
                             kHex[unit & 0xF]};
    out.Ascii(escaped, sizeof escaped);
}

// A JSON string literal of `text` as the JSON writer makes it from the
// text's UTF-8 form: the quote, the backslash and \b \f \n \r \t by their
// short escapes, other control characters and everything beyond ASCII as
// \uXXXX (a surrogate pair beyond the BMP), a character that is no Unicode
// scalar value as \ufffd (UTF-8 encodes it as U+FFFD). The writer takes the
// UTF-8 form as a C string, so the text ends at its first NUL.
template <class Out>
void Quoted(Out& out, const std::wstring& text) {
    Literal(out, "\"");
    const wchar_t* run = text.data();
    for (const wchar_t* at = run;; ++at) {
        const uint32_t c = static_cast<uint32_t>(*at);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
        out.Wide(run, size_t(at - run));
        run = at + 1;
        if (c == 0) break;  // the terminator, or a NUL inside the text
        switch (c) {
            case '"':
                Literal(out, "\\\"");
                break;
            case '\\':
                Literal(out, "\\\\");
                break;
            case '\b':
                Literal(out, "\\b");
                break;
            case '\f':
                Literal(out, "\\f");
                break;
            case '\n':
                Literal(out, "\\n");
                break;
            case '\r':
                Literal(out, "\\r");
                break;
            case '\t':
                Literal(out, "\\t");
                break;
            default:
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                    Escape16(out, 0xFFFD);
                } else if (c < 0x10000) {
                    Escape16(out, c);
                } else {
                    Escape16(out, 0xD800 + ((c - 0x10000) >> 10));
                    Escape16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
                }
        }
    }
    Literal(out, "\"");
}

// The leading decimal number of a text (an optional sign, then digits); 0
// when there is none.
int LeadingInt(const std::wstring& text) {
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

const std::wstring kNoSize = L"0";

template <class Out>
void WriteList(Out& out, const std::map<int, DownloadRecord>& records,
               const std::vector<bool>& present) {
    Literal(out, "[");
    size_t i = 0;
    for (const auto& [index, record] : records) {
        if (i > 0) Literal(out, ",");
        Literal(out, "{\"title\":");
        Quoted(out, record.title);
        Literal(out, ",\"size\":");
        Quoted(out, record.size.empty() ? kNoSize : record.size);
        Literal(out, ",\"status\":");
        Number(out, LeadingInt(record.status));
        Literal(out, ",\"file_status\":");
        out.Ascii(present[i] ? "1" : "0", 1);
        Literal(out, ",\"path\":");
        Quoted(out, record.path);
        Literal(out, ",\"id\":");
        Number(out, record.index);
        Literal(out, "}");
        ++i;
    }
    Literal(out, "]");
}

}  // namespace

std::wstring DownloadListText(const std::map<int, DownloadRecord>& records,
                              CFilePresence& presence) {
    if (records.empty()) return std::wstring();
    std::vector<bool> present;
    present.reserve(records.size());
    for (const auto& entry : records) present.push_back(presence.Exists(entry.second.path));

    // Counted first, then written once into text of that length.
    LengthCounter counter;
    WriteList(counter, records, present);
    std::wstring list(counter.length, L'\0');
    BufferWriter writer{list.data()};
    WriteList(writer, records, present);
    return list;
}
