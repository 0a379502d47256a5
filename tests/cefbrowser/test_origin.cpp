// Which page addresses may use the page bridge: one rule for the host and
// the browser sub-process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "deploy_settings.h"
#include "page_bridge_origin.h"
#include "standin_fixture.h"

namespace {

class BridgeOriginTest : public testsupport::StandinTest {};

// A POSIX path as the engine writes it in a file address.
std::wstring EscapedSpaces(const std::string& path) {
    std::wstring out;
    for (wchar_t c : win32::FromUtf8(path))
        out += c == L' ' ? std::wstring(L"%20") : std::wstring(1, c);
    return out;
}

TEST_F(BridgeOriginTest, OnlyServiceHostsAndPagesBelowTheProgramFolder) {
    DuiLib::BridgeOrigins origins;
    origins.programFolder = L"C:\\Program Files\\Folioka";
    origins.hosts = {L"https://api.folioka.com", L"https://WWW.Folioka.com/",
                     L"http://127.0.0.1:8421"};
    const std::wstring posix = EscapedSpaces(win32::ToPosixPath(origins.programFolder));
    struct Case {
        std::wstring url;
        bool allowed;
    } cases[] = {
        // The service hosts: scheme, host and port must all match.
        {L"https://api.folioka.com/user/center.html", true},
        {L"HTTPS://API.folioka.com:443/x?y#z", true},
        {L"https://www.folioka.com/", true},
        {L"https://api.folioka.com", true},
        {L"http://127.0.0.1:8421/package.html", true},
        {L"https://user@api.folioka.com/", true},  // the host is ours
        {L"http://api.folioka.com/", false},
        {L"wss://api.folioka.com/", false},
        {L"https://api.folioka.com:8443/", false},
        {L"http://127.0.0.1:8422/", false},
        {L"http://127.0.0.1/", false},
        {L"https://kedo.folioka.com/", false},
        {L"https://api.folioka.com.evil.example/", false},
        {L"https://api.folioka.com@evil.example/", false},
        {L"https://evil.example\\@api.folioka.com/", false},
        {L"https://evil.example/?https://api.folioka.com", false},
        {L"https://evil.example/api.folioka.com", false},
        // Local pages in the Windows form the program builds.
        {L"file://////C:\\Program Files\\Folioka//html//qvrsbg//abouts.html", true},
        {L"file:///C:\\Program Files\\Folioka\\about.html?x#y", true},
        {L"file:///c:/Program%20Files/Folioka/%E4%B8%8B%E8%BD%BD.html", true},
        {L"file:///C:\\Program Files\\Folioka\\sub\\..\\a.html", true},
        {L"file:///C:\\Program Files\\Folioka\\..\\Other\\a.html", false},
        {L"file:///C:\\Program Files\\Folioka/html/%2e%2e/%2E%2E/x.html", false},
        {L"file:///C:\\Program Files\\FoliokaOther\\a.html", false},
        {L"file:///D:\\Program Files\\Folioka\\a.html", false},
        {L"file:///C:\\Program Files\\Folioka", false},
        {L"file:///C:\\Program Files\\Folioka\\", false},
        // Local pages as the engine names them, by their POSIX path.
        {L"file://" + posix + L"/about.html", true},
        {L"file://localhost" + posix + L"/a.html", true},
        {L"file://otherhost" + posix + L"/a.html", false},
        {L"file://" + posix + L"/html/%2e%2e/%2e%2e/x.html", false},
        {L"file://" + posix + L"Other/a.html", false},
        {L"file://" + posix + L"/x.html%00/../../../../etc/passwd", false},
        {L"file:///tmp/x.html", false},
        // Anything else.
        {L"about:blank", false},
        {L"data:text/html,<p>", false},
        {L"javascript:alert(1)", false},
        {L"not a url", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuiLib::IsBridgeOrigin(c.url, origins), c.allowed) << win32::ToUtf8(c.url);

    // Nothing is allowed when the folder and hosts are unknown, and a drive's
    // root is no program folder.
    EXPECT_FALSE(DuiLib::IsBridgeOrigin(L"file:///a.html", DuiLib::BridgeOrigins()));
    EXPECT_FALSE(DuiLib::IsBridgeOrigin(L"file:///a.html", DuiLib::BridgeOrigins{L"Z:\\", {}}));
}

TEST_F(BridgeOriginTest, DefaultsAreTheProgramFolderAndTheDeploymentHosts) {
    const DuiLib::BridgeOrigins& origins = DuiLib::DefaultBridgeOrigins();
    WCHAR program[MAX_PATH] = {};
    const std::wstring file(program, GetModuleFileNameW(nullptr, program, MAX_PATH));
    EXPECT_EQ(origins.programFolder, file.substr(0, file.rfind(L'\\')));
    const DeploySettings& settings = GetDeploySettings();
    const std::vector<std::wstring> hosts = {settings.apiHost, settings.pagesHost,
                                             settings.catalogueHost};
    for (const std::wstring& host : hosts) EXPECT_FALSE(host.empty());  // the file beside the tests
    EXPECT_EQ(origins.hosts, hosts);
}

// The host's check keeps an answer only while the page's address stays the
// same: a page that navigated elsewhere is judged anew.
TEST_F(BridgeOriginTest, TheHostsCheckFollowsTheAddressFromCallToCall) {
    const DuiLib::BridgeOrigins& origins = DuiLib::DefaultBridgeOrigins();
    ASSERT_FALSE(origins.hosts.empty());
    const std::wstring local =
        L"file://" + EscapedSpaces(win32::ToPosixPath(origins.programFolder)) + L"/a.html";
    const std::wstring service = origins.hosts[0] + L"/page.html";
    DuiLib::BridgeOriginCheck check;
    const std::wstring sequence[] = {local,   local,   L"https://evil.example/", local,
                                     service, service, L"file:///tmp/a.html",    service};
    for (const std::wstring& url : sequence)
        EXPECT_EQ(check.Allows(url), DuiLib::IsBridgeOrigin(url)) << win32::ToUtf8(url);
    EXPECT_TRUE(check.Allows(local));
    EXPECT_FALSE(check.Allows(L"https://evil.example/"));
}

}  // namespace
