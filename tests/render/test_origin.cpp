// Which page addresses get the page bridge.
#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

#include "bridge_origin.h"
#include "standin_fixture.h"

namespace {

// The cases show the rules the check keeps. A file address passes only for a page under the
// program folder: the host is empty or localhost, and the folder itself, a sibling whose name
// merely starts with it, and a literal or percent-encoded ".." step are refused. A web address
// passes only when scheme, host and effective port match a listed host. Host case is ignored and
// an explicit :443 equals the default. Longer host names, userinfo before "@" and a host named
// only in the query are refused.
TEST(BridgeOriginTest, AllowsOnlyProgramPagesAndServiceHosts) {
    DuiLib::BridgeOrigins origins;
    origins.programFolder = "/opt/Folioka";
    origins.hosts = {"https://api.folioka.com", "https://WWW.Folioka.com", "http://127.0.0.1:8421"};
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"file:///opt/Folioka/about.html", true},
        {"file:///opt/Folioka/skin/%E4%B8%8B%E8%BD%BD.html?x=1#y", true},
        {"file://localhost/opt/Folioka/a.html", true},
        {"file:///opt/Folioka", false},
        {"file:///opt/FoliokaOther/a.html", false},
        {"file:///opt/Folioka/../etc/a.html", false},
        {"file:///opt/Folioka/%2E%2E/etc/a.html", false},
        {"file://otherhost/opt/Folioka/a.html", false},
        {"https://api.folioka.com/user/center.html", true},
        {"https://API.folioka.com:443/x", true},
        {"https://www.folioka.com/", true},
        {"http://127.0.0.1:8421/package.html", true},
        {"http://api.folioka.com/", false},
        {"https://api.folioka.com:8443/", false},
        {"http://127.0.0.1:8422/", false},
        {"https://kedo.folioka.com/", false},
        {"https://api.folioka.com.evil.example/", false},
        {"https://api.folioka.com@evil.example/", false},
        {"https://evil.example/?https://api.folioka.com", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"", false},
        {"not a url", false},
    };
    // The address is streamed into each failure, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(DuiLib::IsBridgeOrigin(c.url, origins), c.allowed) << c.url;

    // Nothing is allowed when the folder and hosts are unknown.
    EXPECT_FALSE(DuiLib::IsBridgeOrigin("file:///a.html", DuiLib::BridgeOrigins()));
}

class WindowsFormOriginTest : public testsupport::StandinTest {};

TEST_F(WindowsFormOriginTest, ReadsFileAddressesInWindowsForm) {
    DuiLib::BridgeOrigins origins;
    // The folder is given in Windows form and converted through win32::ToPosixPath. The cases show
    // that backslashes, repeated slashes, a lower-case drive letter and percent-encoded names
    // still match. A parent step, a sibling folder or another drive does not.
    origins.programFolder = win32::ToPosixPath(L"C:\\Folioka");
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"file:///C:\\Folioka\\about.html", true},
        {"file://////C:\\Folioka//pages//list.html?x#y", true},
        {"file:///c:/Folioka/%E4%B8%8B%E8%BD%BD.html", true},
        {"file:///C:\\Folioka\\..\\Other\\a.html", false},
        {"file:///C:\\FoliokaOther\\a.html", false},
        {"file:///D:\\Folioka\\a.html", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DuiLib::IsBridgeOrigin(c.url, origins), c.allowed) << c.url;
}

TEST(BridgeOriginTest, DefaultsComeFromTheProgramFolderAndDeploySettings) {
    // The expected host count below holds only for the settings found beside the program, so a
    // deployment file chosen through the environment skips the test.
    if (getenv("FOLIOKA_DEPLOY_INI")) GTEST_SKIP() << "deployment file named by the environment";
    const DuiLib::BridgeOrigins& origins = DuiLib::DefaultBridgeOrigins();
    // The default folder is the directory of the running executable, read through /proc/self/exe.
    EXPECT_EQ(origins.programFolder,
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(origins.hosts.size(), 3u);  // the API, pages and catalogue hosts beside the program
}

}  // namespace
