// JSON text to values and back. Numbers that are whole and fit in 32 bits
// become integers, others doubles; a double is written with a fraction
// (2.0) unless the writer is told to omit it.
#include <charconv>
#include <cmath>
#include <string>

#include "include/cef_parser.h"

namespace {

// A recursive-descent parser over a borrowed string, with i_ as the cursor. It holds a reference
// to the text, so that string must outlive it; both callers keep it in a local that does.
class Parser {
public:
    Parser(const std::string& text, bool trailingCommas)
        : s_(text), trailingCommas_(trailingCommas) {}

    // The root value may be followed only by whitespace. "1 2" fails with "Unexpected data after
    // root element."
    CefRefPtr<CefValue> Parse(std::string* error) {
        CefRefPtr<CefValue> value = ParseValue(0);
        SkipSpace();
        if (value && i_ != s_.size()) {
            value = nullptr;
            error_ = "Unexpected data after root element.";
        }
        if (!value && error) *error = error_.empty() ? "Syntax error." : error_;
        return value;
    }

private:
    // Only the four JSON whitespace characters are skipped.
    void SkipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // The first message is kept, so the inner cause survives. A bad escape in a member name
    // reports "Bad escape.", not "Expected a member name." Returning false lets callers write
    // return Fail(...).
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    // Matches a prefix only. "trueX" consumes "true", and the leftover 'X' then fails at the
    // caller.
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }

    CefRefPtr<CefValue> ParseValue(int depth) {
        // Bounds the recursion: a value nested more than 200 containers deep fails instead of
        // growing the stack.
        if (depth > 200) {
            Fail("Too much nesting.");
            return nullptr;
        }
        SkipSpace();
        if (i_ >= s_.size()) {
            Fail("Unexpected end of input.");
            return nullptr;
        }
        CefRefPtr<CefValue> value = CefValue::Create();
        char c = s_[i_];
        if (c == '{') {
            CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
            ++i_;
            SkipSpace();
            bool first = true;
            while (true) {
                SkipSpace();
                // A closing brace is taken right away for "{}", or after a comma only when
                // trailing commas are allowed. Without the option, {"a":1,} fails with "Expected a
                // member name."
                if (i_ < s_.size() && s_[i_] == '}' && (first || trailingCommas_)) {
                    ++i_;
                    break;
                }
                std::u16string key;
                if (i_ >= s_.size() || s_[i_] != '"' || !ParseString(&key)) {
                    Fail("Expected a member name.");
                    return nullptr;
                }
                SkipSpace();
                if (i_ >= s_.size() || s_[i_] != ':') {
                    Fail("Expected ':'.");
                    return nullptr;
                }
                ++i_;
                CefRefPtr<CefValue> member = ParseValue(depth + 1);
                if (!member) return nullptr;
                // A repeated key is set again, with the later member written last.
                dict->SetValue(CefString(key), member);
                first = false;
                SkipSpace();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    break;
                }
                Fail("Expected ',' or '}'.");
                return nullptr;
            }
            value->SetDictionary(dict);
        } else if (c == '[') {
            CefRefPtr<CefListValue> list = CefListValue::Create();
            ++i_;
            bool first = true;
            while (true) {
                SkipSpace();
                // The list rules match the object rules: "[]" is always accepted, and "[1,]" only
                // with trailing commas allowed.
                if (i_ < s_.size() && s_[i_] == ']' && (first || trailingCommas_)) {
                    ++i_;
                    break;
                }
                CefRefPtr<CefValue> item = ParseValue(depth + 1);
                if (!item) return nullptr;
                // Appending at GetSize keeps the items in source order.
                list->SetValue(list->GetSize(), item);
                first = false;
                SkipSpace();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    break;
                }
                Fail("Expected ',' or ']'.");
                return nullptr;
            }
            value->SetList(list);
        } else if (c == '"') {
            std::u16string text;
            if (!ParseString(&text)) return nullptr;
            value->SetString(CefString(text));
        } else if (Literal("true")) {
            value->SetBool(true);
        } else if (Literal("false")) {
            value->SetBool(false);
        } else if (Literal("null")) {
            value->SetNull();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (!ParseNumber(value)) return nullptr;
        } else {
            Fail("Unexpected token.");
            return nullptr;
        }
        return value;
    }

    // Checks the JSON number grammar by hand before converting. "-", "01", "1." and "1e" fail,
    // while "0", "-0.5" and "2E+3" pass.
    bool ParseNumber(CefRefPtr<CefValue> value) {
        size_t start = i_;
        bool integral = true;
        if (s_[i_] == '-') ++i_;
        if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_])))
            return Fail("Bad number.");
        if (s_[i_] == '0' && i_ + 1 < s_.size() &&
            std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))
            return Fail("Bad number.");
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            integral = false;
            ++i_;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_])))
                return Fail("Bad number.");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_])))
                return Fail("Bad number.");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        // Numbers with no fraction or exponent try int first. "42" becomes int 42, while
        // "2147483648" overflows int and falls through to the double 2147483648.0.
        if (integral) {
            int n = 0;
            auto [ptr, ec] = std::from_chars(first, last, n);
            if (ec == std::errc() && ptr == last) {
                value->SetInt(n);
                return true;
            }
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(first, last, d);
        if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return Fail("Bad number.");
        value->SetDouble(d);
        return true;
    }

    // Reads exactly four hex digits of either case and advances only on success. "00e9" gives
    // 0xE9; fewer than four characters or a non-hex digit gives -1.
    int Hex4() {
        if (i_ + 4 > s_.size()) return -1;
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_ + static_cast<size_t>(k)];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        i_ += 4;
        return v;
    }

    // The string at i_ (on its opening quote), as UTF-16.
    bool ParseString(std::u16string* out) {
        ++i_;
        // Raw bytes and simple escapes are collected as UTF-8 and converted in one batch, so a
        // multi-byte character is never split across conversions.
        std::string run;  // UTF-8 bytes not yet converted
        auto flush = [&] {
            *out += CefString(run).ToString16();
            run.clear();
        };
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '"') {
                ++i_;
                flush();
                return true;
            }
            // Raw bytes below 0x20 must be escaped in JSON text, so they are rejected.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("Control character in string.");
            if (c != '\\') {
                run += c;
                ++i_;
                continue;
            }
            ++i_;
            // A backslash at the very end leaves the loop and reports an unterminated string.
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            switch (e) {
                case '"':
                    run += '"';
                    break;
                case '\\':
                    run += '\\';
                    break;
                case '/':
                    run += '/';
                    break;
                case 'b':
                    run += '\b';
                    break;
                case 'f':
                    run += '\f';
                    break;
                case 'n':
                    run += '\n';
                    break;
                case 'r':
                    run += '\r';
                    break;
                case 't':
                    run += '\t';
                    break;
                case 'u': {
                    int unit = Hex4();
                    if (unit < 0) return Fail("Bad escape.");
                    flush();
                    *out += static_cast<char16_t>(unit);
                    break;
                }
                default:
                    return Fail("Bad escape.");
            }
        }
        return Fail("Unterminated string.");
    }

    const std::string& s_;
    bool trailingCommas_;
    size_t i_ = 0;
    std::string error_;
};

// Escapes the UTF-8 form byte by byte. Bytes of 0x80 and above are copied raw, so non-ASCII text
// stays UTF-8, and '/' is not escaped.
void WriteString(const std::u16string& text, std::string& out) {
    out += '"';
    std::string utf8 = CefString(text).ToString();
    for (char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Writes recursively. Any failure (a non-finite double, a binary value not omitted, or another
// type) makes CefWriteJSON return an empty string. Pretty printing indents three spaces per level.
bool Write(CefRefPtr<CefValue> v, int options, int depth, std::string& out) {
    const bool pretty = options & JSON_WRITER_PRETTY_PRINT;
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(level) * 3, ' ');
    };
    switch (v->GetType()) {
        case VTYPE_NULL:
            out += "null";
            return true;
        case VTYPE_BOOL:
            out += v->GetBool() ? "true" : "false";
            return true;
        case VTYPE_INT:
            out += std::to_string(v->GetInt());
            return true;
        case VTYPE_DOUBLE: {
            double d = v->GetDouble();
            if (!std::isfinite(d)) return false;
            char buffer[64];
            std::string text;
            // Whole doubles under 1e16 are printed in full, so 3e9 gives "3000000000". The rest
            // use the shortest round-trip form, so 0.1 gives "0.1" and 1e20 gives "1e+20".
            if (std::trunc(d) == d && std::fabs(d) < 1e16) {
                // Whole numbers in plain notation (3000000000, not 3e+09).
                std::snprintf(buffer, sizeof buffer, "%.0f", d);
                text = buffer;
            } else {
                auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
                text.assign(buffer, end);
            }
            // ".0" marks the value as a double, because the parser turns whole numbers that fit in
            // 32 bits into ints. 2.0 becomes "2.0", but with the omit option it becomes "2" and
            // reads back as int.
            if (!(options & JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION) &&
                text.find_first_of(".eE") == std::string::npos)
                text += ".0";
            out += text;
            return true;
        }
        case VTYPE_STRING:
            WriteString(v->GetString().ToString16(), out);
            return true;
        case VTYPE_LIST: {
            CefRefPtr<CefListValue> list = v->GetList();
            out += '[';
            bool first = true;
            for (size_t i = 0; i < list->GetSize(); ++i) {
                CefRefPtr<CefValue> item = list->GetValue(i);
                // Binary items are skipped only when asked; otherwise they reach the default case
                // and the whole write fails.
                if (item->GetType() == VTYPE_BINARY && (options & JSON_WRITER_OMIT_BINARY_VALUES))
                    continue;
                if (!first) out += pretty ? "," : ",";
                newline(depth + 1);
                if (!Write(item, options, depth + 1, out)) return false;
                first = false;
            }
            // An empty list stays "[]". Otherwise the closing bracket goes on its own line, so
            // [1,2] at depth 0 prints as "[", "   1,", "   2", "]".
            if (!first) newline(depth);
            out += ']';
            return true;
        }
        case VTYPE_DICTIONARY: {
            CefRefPtr<CefDictionaryValue> dict = v->GetDictionary();
            CefDictionaryValue::KeyList keys;
            // Members are written in the order GetKeys returns.
            dict->GetKeys(keys);
            out += '{';
            bool first = true;
            for (auto& key : keys) {
                CefRefPtr<CefValue> item = dict->GetValue(key);
                if (item->GetType() == VTYPE_BINARY && (options & JSON_WRITER_OMIT_BINARY_VALUES))
                    continue;
                if (!first) out += ',';
                newline(depth + 1);
                WriteString(key.ToString16(), out);
                out += pretty ? ": " : ":";
                if (!Write(item, options, depth + 1, out)) return false;
                first = false;
            }
            if (!first) newline(depth);
            out += '}';
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// Only the trailing-comma option is honoured, and any error message is discarded.
CefRefPtr<CefValue> CefParseJSON(const CefString& json, cef_json_parser_options_t options) {
    std::string text = json.ToString();
    return Parser(text, options & JSON_PARSER_ALLOW_TRAILING_COMMAS).Parse(nullptr);
}

CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json,
                                               cef_json_parser_options_t options,
                                               int& error_code_out, CefString& error_msg_out) {
    std::string text = json.ToString();
    std::string error;
    CefRefPtr<CefValue> value =
        Parser(text, options & JSON_PARSER_ALLOW_TRAILING_COMMAS).Parse(&error);
    // Every failure reports code 1; success reports 0 with an empty message.
    error_code_out = value ? 0 : 1;
    error_msg_out = value ? CefString() : CefString(error);
    return value;
}

CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options) {
    // A null node or a failed write yields an empty string. Pretty output ends with a newline.
    if (!node) return CefString();
    std::string out;
    if (!Write(node, options, 0, out)) return CefString();
    if (options & JSON_WRITER_PRETTY_PRINT) out += '\n';
    return CefString(out);
}
