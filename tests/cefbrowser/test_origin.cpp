// Which page addresses the bridge answers.
#include <gtest/gtest.h>

#include <windows.h>

#include "page_bridge_origin.h"
#include "standin_fixture.h"

namespace {

class BridgeOriginTest : public testsupport::StandinTest {};

TEST_F(BridgeOriginTest, OnlyServiceHostsAndFilesBelowTheProgramFolder) {
    const std::vector<std::wstring> hosts = {L"https://api.example.com", L"https://www.example.com",
                                             L"http://127.0.0.1:8123"};
    const std::string folder = "/opt/folioka/bin";
    struct Case {
        const wchar_t* url;
        bool allowed;
    } cases[] = {
        {L"https://www.example.com/index.html", true},
        {L"HTTPS://WWW.Example.com/x?y#z", true},
        {L"https://www.example.com:443/", true},
        {L"https://api.example.com", true},
        {L"http://127.0.0.1:8123/user/center.html", true},
        {L"http://www.example.com/", false},        // other scheme
        {L"https://www.example.com:8443/", false},  // other port
        {L"http://127.0.0.1:8124/", false},         // other port
        {L"http://127.0.0.1/", false},              // default port is not 8123
        {L"https://www.example.com.evil.net/", false},
        {L"https://evil.net/www.example.com", false},
        {L"https://www.example.com@evil.net/", false},
        {L"https://evil.net\\@www.example.com/", false},
        {L"file:///opt/folioka/bin/html/qvrsbg/abouts.html", true},
        {L"file:///opt/folioka/bin//html//a%20b.html", true},
        {L"file:///opt/folioka/bin/../secrets.html", false},
        {L"file:///opt/folioka/bin/html/%2e%2e/%2e%2e/x.html", false},
        {L"file:///opt/folioka/binary/x.html", false},
        {L"file:///opt/folioka/bin", false},
        {L"file:///tmp/x.html", false},
        {L"about:blank", false},
        {L"data:text/html,<p>", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuiLib::IsBridgeOriginFor(c.url, hosts, folder), c.allowed)
            << std::string(c.url, c.url + wcslen(c.url));
}

TEST_F(BridgeOriginTest, WindowsFormOfALocalPageNamesTheSameFolder) {
    // The program builds its local page addresses from its Windows folder.
    const std::wstring windowsFolder = L"C:\\Program Files\\Folioka";
    const std::string folder = win32::ToPosixPath(windowsFolder);
    EXPECT_TRUE(DuiLib::IsBridgeOriginFor(
        L"file://////" + windowsFolder + L"//html//qvrsbg//abouts.html", {}, folder));
    EXPECT_FALSE(
        DuiLib::IsBridgeOriginFor(L"file://////C:\\Program Files\\Other//a.html", {}, folder));
    EXPECT_FALSE(DuiLib::IsBridgeOriginFor(L"file://////" + windowsFolder + L"\\..\\Other\\a.html",
                                           {}, folder));
}

}  // namespace
