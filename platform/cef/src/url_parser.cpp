// Addresses taken apart into scheme, user information, host, port, path,
// query and fragment, and percent escapes decoded.
#include <string>

#include "include/cef_parser.h"

namespace {

using Text = std::u16string;

// Only ASCII letters change; any other character passes unchanged.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

Text Lower(Text text) {
    for (char16_t& c : text) c = AsciiLower(c);
    return text;
}

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The schemes whose addresses the engine reads with backslashes as slashes,
// and the port each uses when none is given (0: file, which has none).
int SpecialSchemePort(const Text& scheme) {
    static const struct {
        const char16_t* scheme;
        int port;
    } kSchemes[] = {{u"http", 80}, {u"https", 443}, {u"ws", 80},
                    {u"wss", 443}, {u"ftp", 21},    {u"file", 0}};
    for (const auto& known : kSchemes)
        if (scheme == known.scheme) return known.port;
    // Any other scheme gives -1, which CefParseURL reads as not special.
    return -1;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Splits "host[:port]" (the user information already removed). False when
// the port is not a number up to 65535.
bool SplitHostPort(const Text& authority, Text* host, Text* port) {
    size_t host_end = authority.size();
    // A bracketed host such as "[::1]:8080" keeps its colons; only a colon right after the closing
    // bracket starts the port, and anything else after it fails.
    if (!authority.empty() && authority[0] == u'[') {
        const size_t close = authority.find(u']');
        if (close == Text::npos) return false;
        host_end = close + 1;
        if (host_end < authority.size() && authority[host_end] != u':') return false;
    } else {
        // Unbracketed, the last colon starts the port: "example.com:8080" gives host "example.com"
        // and port "8080".
        const size_t colon = authority.rfind(u':');
        if (colon != Text::npos) host_end = colon;
    }
    *host = Lower(authority.substr(0, host_end));
    port->clear();
    if (host_end >= authority.size()) return true;
    const Text digits = authority.substr(host_end + 1);
    long value = 0;
    for (char16_t c : digits) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so the value never overflows; printing it again drops leading
        // zeros, so "0080" becomes "80".
        if (value > 65535) return false;
    }
    // An empty port after the colon, as in "host:", leaves the port empty and still succeeds.
    if (!digits.empty()) *port = CefString(std::to_string(value)).ToString16();
    return true;
}

}  // namespace

bool CefParseURL(const CefString& url, CefURLParts& parts) {
    // Parts are cleared first, so a false return leaves them empty.
    parts = CefURLParts();
    const Text& text = url.ToString16();
    const size_t colon = text.find(u':');
    // The scheme must start with a letter and hold only letters, digits, "+", "-" and ".";
    // "1http:" and ":x" both fail.
    if (colon == Text::npos || colon == 0 || !IsAlpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char16_t c = text[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    }
    const Text scheme = Lower(text.substr(0, colon));
    const int default_port = SpecialSchemePort(scheme);
    const bool special = default_port >= 0;
    auto is_slash = [special](char16_t c) { return c == u'/' || (special && c == u'\\'); };

    size_t at = colon + 1;
    Text authority;
    bool has_authority = false;
    // Special schemes other than file take the authority after any number of slashes or
    // backslashes, even none, so "http:example.com" has host "example.com"; other schemes need
    // exactly two.
    if (special && scheme != u"file") {
        while (at < text.size() && is_slash(text[at])) ++at;
        has_authority = true;
    } else if (at + 1 < text.size() && is_slash(text[at]) && is_slash(text[at + 1])) {
        at += 2;
        has_authority = true;
    }
    if (has_authority) {
        size_t end = at;
        while (end < text.size() && !is_slash(text[end]) && text[end] != u'?' && text[end] != u'#')
            ++end;
        authority = text.substr(at, end - at);
        at = end;
    }

    // The host follows the last "@"; what comes before it is the user's.
    Text user;
    const size_t user_end = authority.rfind(u'@');
    if (user_end != Text::npos) {
        user = authority.substr(0, user_end);
        authority = authority.substr(user_end + 1);
    }
    Text host, port;
    if (!SplitHostPort(authority, &host, &port)) return false;
    if (special && scheme != u"file" && host.empty()) return false;
    if (!port.empty() && port == CefString(std::to_string(default_port)).ToString16()) port.clear();

    // The fragment is everything after the first "#" past the authority; the query is what lies
    // between the first "?" before it and the fragment.
    const size_t fragment_at = text.find(u'#', at);
    const Text before_fragment =
        text.substr(at, fragment_at == Text::npos ? Text::npos : fragment_at - at);
    const size_t query_at = before_fragment.find(u'?');
    Text path = before_fragment.substr(0, query_at);
    // Backslashes become slashes in the path of special schemes only.
    if (special)
        for (char16_t& c : path)
            if (c == u'\\') c = u'/';

    parts.spec = url;
    parts.scheme = scheme;
    // The username is the user information before its first colon; the password, set only when
    // there is a colon, is the rest.
    const size_t user_colon = user.find(u':');
    parts.username = user.substr(0, user_colon);
    if (user_colon != Text::npos) parts.password = user.substr(user_colon + 1);
    parts.host = host;
    parts.port = port;
    parts.path = path;
    if (query_at != Text::npos) parts.query = before_fragment.substr(query_at + 1);
    if (fragment_at != Text::npos) parts.fragment = text.substr(fragment_at + 1);
    return true;
}

CefString CefURIDecode(const CefString& text) {
    // Escapes stand for UTF-8 bytes; everything else is UTF-8 already.
    const std::string utf8 = text.ToString();
    std::string decoded;
    decoded.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // A "%" needs two hex digits after it; otherwise it is copied as it stands, so "%4G" stays
        // three characters.
        if (utf8[i] == '%' && i + 2 < utf8.size() && HexValue(utf8[i + 1]) >= 0 &&
            HexValue(utf8[i + 2]) >= 0) {
            // Decoded bytes are collected and then read as UTF-8 all together, so "%C3%A9" yields
            // the single character é.
            decoded.push_back(
                static_cast<char>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2])));
            i += 2;
        } else {
            decoded.push_back(utf8[i]);
        }
    }
    return CefString(decoded);
}
