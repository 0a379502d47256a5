// Addresses taken apart as the engine reads them, and percent escapes.
#include <gtest/gtest.h>

#include <string>

#include "include/cef_parser.h"

namespace {

// The table pins down how the engine's parser splits addresses. Scheme and host are lowercased. A
// port equal to the scheme's default, such as 443 for https or 0080 for http, comes back empty.
// Two or more slashes after a web scheme still lead to the host. A port that is not a number, or
// is above 65535, fails the whole parse.
TEST(ParseUrl, SplitsAddressesAsTheEngineReadsThem) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* user;  // "username:password", or "username" when there is no password
        const char* host;
        const char* port;
        const char* path;
        const char* query;
        const char* fragment;
    } cases[] = {
        {"https://www.example.com/a/b.html?x=1&y#top", true, "https", "", "www.example.com", "",
         "/a/b.html", "x=1&y", "top"},
        {"HTTPS://WWW.Example.COM:443/", true, "https", "", "www.example.com", "", "/", "", ""},
        {"http://127.0.0.1:0080/x", true, "http", "", "127.0.0.1", "", "/x", "", ""},
        {"http://127.0.0.1:8123", true, "http", "", "127.0.0.1", "8123", "", "", ""},
        {"https://u:p@www.example.com@evil.net/", true, "https", "u:p@www.example.com", "evil.net",
         "", "/", "", ""},
        {"https://www.example.com@evil.net/", true, "https", "www.example.com", "evil.net", "", "/",
         "", ""},
        // A backslash ends the host of a web address, as a slash does.
        {"https://evil.net\\@www.example.com/", true, "https", "", "evil.net", "",
         "/@www.example.com/", "", ""},
        {"https:////www.example.com/x", true, "https", "", "www.example.com", "", "/x", "", ""},
        {"http://[::1]:8080/x", true, "http", "", "[::1]", "8080", "/x", "", ""},
        {"https://www.example.com:8x/", false, "", "", "", "", "", "", ""},
        {"https://www.example.com:65536/", false, "", "", "", "", "", "", ""},
        {"https:///x", true, "https", "", "x", "", "", "", ""},
        {"https://", false, "", "", "", "", "", "", ""},
        {"https://:443/", false, "", "", "", "", "", "", ""},
        {"file:///opt/app/a%20b.html?q#f", true, "file", "", "", "", "/opt/app/a%20b.html", "q",
         "f"},
        {"file://localhost/opt/a.html", true, "file", "", "localhost", "", "/opt/a.html", "", ""},
        {"file://////C:\\Folioka//html\\a.html", true, "file", "", "", "",
         "////C:/Folioka//html/a.html", "", ""},
        {"about:blank", true, "about", "", "", "", "blank", "", ""},
        {"data:text/html,<p>?", true, "data", "", "", "", "text/html,<p>", "", ""},
        {"no scheme", false, "", "", "", "", "", "", ""},
        {"1http://x/", false, "", "", "", "", "", "", ""},
        {"", false, "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CefURLParts parts;
        // ASSERT ends a case whose success flag differs, and failed parses skip the field checks,
        // so the empty strings in failing rows are never compared.
        ASSERT_EQ(CefParseURL(c.url, parts), c.ok);
        if (!c.ok) continue;
        // The username and password are joined back with a colon, so a single table column checks
        // both parts, as in "u:p".
        std::string user = parts.username.ToString();
        if (!parts.password.empty()) user += ":" + parts.password.ToString();
        // The spec must equal the input byte for byte, uppercase and doubled slashes included,
        // while the separate parts come back lowercased and with their slashes collapsed.
        EXPECT_EQ(parts.spec.ToString(), c.url);
        EXPECT_EQ(parts.scheme.ToString(), c.scheme);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(parts.host.ToString(), c.host);
        EXPECT_EQ(parts.port.ToString(), c.port);
        EXPECT_EQ(parts.path.ToString(), c.path);
        EXPECT_EQ(parts.query.ToString(), c.query);
        EXPECT_EQ(parts.fragment.ToString(), c.fragment);
    }
}

// Escapes are decoded to bytes that are then read as UTF-8, so three escapes make one character.
// Escaped dots and slashes are decoded too. A percent sign not followed by two hex digits stays as
// written, so "%zz%41" gives "%zzA".
TEST(ParseUrl, DecodesEscapesAsUtf8AndKeepsStrayPercents) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a%20b/%E4%B8%8B%E8%BD%BD.html", "/a b/下载.html"},
        {"%2e%2E/%2F", "..//"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"已经是文字", "已经是文字"},
    };
    // ToString turns the decoded text back into UTF-8, so it compares against the narrow literals.
    for (const Case& c : cases) EXPECT_EQ(CefURIDecode(c.in).ToString(), c.out) << c.in;
}

}  // namespace
