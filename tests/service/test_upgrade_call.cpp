/*
 * Drives CNetworkInterface::CheckUpgrade against replies of the local service and checks the
 * result code and the UpgradeInfo it leaves in a CUser. The fixture points a copy of the deploy
 * settings at the service's base URLs, clears the CA file and builds a fresh interface per call,
 * optionally with a fixed program version. The cases cover the version comparison, a package
 * stored in the temporary folder under its digest's name, the service's own offer and package, and
 * replies that carry no offer.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "local_service.h"
#include "network_interface.h"
#include "path_utils.h"
#include "result_codes.h"
#include "text_convert.h"

using namespace QVRS;

namespace {

// MD5 of "abc" (RFC 1321 test suite).
const std::string kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

// Ties all ten fields by reference, so one EXPECT_EQ compares two whole records.
auto Fields(const UpgradeInfo& i) {
    return std::tie(i.major_ver, i.minor_ver, i.bits, i.url, i.md5, i.force, i.desc, i.package_path,
                    i.state, i.newer);
}

class UpgradeCallTest : public testsupport::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // Stops here after a fatal failure in the base setup, so no settings are built.
        if (HasFatalFailure()) return;
        settings_ = GetDeploySettings();
        settings_.apiHost = win32::FromUtf8(Service().Base("api"));
        settings_.pagesHost = win32::FromUtf8(Service().Base("pages"));
        settings_.catalogueHost = win32::FromUtf8(Service().Base("catalogue"));
        settings_.caFile.clear();
    }

    std::unique_ptr<CNetworkInterface> MakeCalls(std::optional<std::pair<DWORD, DWORD>> version) {
        auto calls = std::make_unique<CNetworkInterface>(settings_, L"libcurl.dll");
        // Without a version the interface uses what it reads for its own program, which the
        // unreadable case relies on.
        if (version) calls->SetProgramVersion(version->first, version->second);
        return calls;
    }

    std::string TempFile(const std::string& name) {
        // The file helpers take the POSIX form of the temp-folder path that package_path holds in
        // Windows form.
        return win32::ToPosixPath(GetTempFolder() + win32::FromUtf8(name));
    }

    DeploySettings settings_;
};

constexpr std::pair<DWORD, DWORD> kVersion19{1, 9};

// The offer against the program's version and the package already in the
// temporary folder under its digest's name.
TEST_F(UpgradeCallTest, OfferAgainstVersionAndPackageOnDisk) {
    // How the digest-named file is prepared: absent, holding "abc", whose digest is kAbcMd5,
    // holding other bytes, or as a folder.
    enum Disk { kNone, kMatching, kOther, kFolder };
    struct Case {
        const char* name;
        std::optional<std::pair<DWORD, DWORD>> own;  // none: the program file's (unreadable)
        const char* major;
        const char* minor;
        std::string md5;
        Disk disk;
        int result;
        int state;
        bool path;  // the package path is set
    };
    const std::string upper = "900150983CD24FB0D6963F7D28E17F72";
    // Against own version 1.9, majors are compared before minors: 2.0 and 1.10 are newer, 1.9 and
    // 1.8 are not, and own 2.0 beats an offered 1.99.
    const std::vector<Case> cases = {
        {"newer major, nothing on disk", kVersion19, "2", "0", kAbcMd5, kNone,
         kResultUpdateAvailable, 0, true},
        {"newer minor, package intact", kVersion19, "1", "10", kAbcMd5, kMatching,
         kResultPackageDownloaded, 5, true},
        {"digest in upper case", kVersion19, "2", "0", upper, kMatching, kResultPackageDownloaded,
         5, true},
        {"package differs", kVersion19, "2", "0", kAbcMd5, kOther, kResultUpdateAvailable, 0, true},
        {"a folder under the name", kVersion19, "2", "0", kAbcMd5, kFolder, kResultUpdateAvailable,
         0, true},
        {"digest one short", kVersion19, "2", "0", kAbcMd5.substr(1), kMatching,
         kResultUpdateAvailable, 0, false},
        {"digest not hex", kVersion19, "2", "0", "g" + kAbcMd5.substr(1), kNone,
         kResultUpdateAvailable, 0, false},
        {"digest naming a path", kVersion19, "2", "0", "..\\..\\" + kAbcMd5.substr(6), kNone,
         kResultUpdateAvailable, 0, false},
        {"no digest", kVersion19, "2", "0", "", kNone, kResultUpdateAvailable, 0, false},
        {"same version", kVersion19, "1", "9", kAbcMd5, kMatching, kResultOk, 0, false},
        {"older minor", kVersion19, "1", "8", kAbcMd5, kNone, kResultOk, 0, false},
        {"older major, higher minor", std::pair<DWORD, DWORD>{2, 0}, "1", "99", kAbcMd5, kNone,
         kResultOk, 0, false},
        {"compared unsigned", kVersion19, "-1", "0", kAbcMd5, kNone, kResultUpdateAvailable, 0,
         true},
        {"own version unreadable", std::nullopt, "2", "0", kAbcMd5, kNone, kResultOk, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Service().Control("POST", "/reset")["ok"].asBool());
        // Clears what an earlier case left under the name before this case builds its own disk
        // state.
        testsupport::RemoveTree(TempFile(kAbcMd5 + ".tmp"));
        if (c.disk == kMatching) testsupport::WriteFileBytes(TempFile(kAbcMd5 + ".tmp"), "abc");
        if (c.disk == kOther) testsupport::WriteFileBytes(TempFile(kAbcMd5 + ".tmp"), "abd");
        if (c.disk == kFolder) {
            ASSERT_TRUE(CreateDirectoryW(
                (GetTempFolder() + win32::FromUtf8(kAbcMd5) + L".tmp").c_str(), nullptr));
        }
        Json::Value script;
        script["path"] = "/api/v1/upgrade";
        Json::Value& body = script["body"];
        body["code"] = 1;
        body["msg"] = "ok";
        body["time"] = 1712345678;
        body["data"]["major_ver"] = c.major;
        body["data"]["minor_ver"] = c.minor;
        body["data"]["url"] = "http://127.0.0.1:1/files/setup.exe";
        body["data"]["md5"] = c.md5;
        body["data"]["desc"] = "desc";
        body["data"]["force"] = 1;
        body["data"]["bits"] = 64;
        ASSERT_TRUE(Service().Script(script));

        auto user = std::make_shared<CUser>();
        // Worked for "compared unsigned": major "-1" as a DWORD is far above 1, so the offer
        // counts as newer, while major_ver still reads back -1 through stoi.
        EXPECT_EQ(MakeCalls(c.own)->CheckUpgrade(user), c.result);
        UpgradeInfo info;
        user->GetUpgradeInfo(info);
        EXPECT_EQ(info.major_ver, std::stoi(c.major));
        EXPECT_EQ(info.minor_ver, std::stoi(c.minor));
        EXPECT_EQ(info.url, "http://127.0.0.1:1/files/setup.exe");
        EXPECT_EQ(info.md5, c.md5);
        EXPECT_EQ(info.desc, "desc");
        EXPECT_EQ(info.force, 1);
        EXPECT_EQ(info.bits, 64);
        // State 5 only where the file holds the announced digest's bytes; the upper-case digest
        // still matches, while a folder or other bytes leave 0.
        EXPECT_EQ(info.state, c.state);
        EXPECT_EQ(info.newer, c.result == kResultOk ? 0 : 1);
        // A digest that is not 32 hex characters leaves the path empty, yet the newer offer is
        // still reported.
        EXPECT_EQ(info.package_path,
                  c.path ? GetTempFolder() + win32::FromUtf8(c.md5) + L".tmp" : std::wstring());
    }
    testsupport::RemoveTree(TempFile(kAbcMd5 + ".tmp"));
}

// The service's own offer: its package, named and checked by the digest it
// announces, is recognised once it lies in the temporary folder.
TEST_F(UpgradeCallTest, ServicesOfferAndItsPackage) {
    // Offers 3.1 from the service's own data, above the 1.9 the calls claim.
    Json::Value config;
    config["upgrade"]["major_ver"] = 3;
    config["upgrade"]["minor_ver"] = 1;
    Service().Control("POST", "/config", config);

    auto user = std::make_shared<CUser>();
    // Nothing is on disk yet, but the path is already built from the announced digest.
    ASSERT_EQ(MakeCalls(kVersion19)->CheckUpgrade(user), kResultUpdateAvailable);
    UpgradeInfo info;
    user->GetUpgradeInfo(info);
    // The reply as the service recorded it is the reference for the stored offer.
    const Json::Value data = Service().Requests("/api/v1/upgrade")[0]["reply"]["data"];
    EXPECT_EQ(info.md5, data["md5"].asString());
    EXPECT_EQ(info.url, data["url"].asString());
    EXPECT_EQ(info.desc, data["desc"].asString());
    EXPECT_EQ(info.major_ver, 3);
    EXPECT_EQ(info.minor_ver, 1);
    ASSERT_EQ(info.package_path, GetTempFolder() + win32::FromUtf8(info.md5) + L".tmp");

    // Fetch the package the way the update flow would, then check again.
    std::string package;
    // Fetches through the interface's own HTTP client and writes the bytes where package_path
    // points, so the next check finds them.
    ASSERT_EQ(MakeCalls(kVersion19)->Client().Get(info.url, package), 200);
    testsupport::WriteFileBytes(win32::ToPosixPath(info.package_path), package);
    EXPECT_EQ(MakeCalls(kVersion19)->CheckUpgrade(user), kResultPackageDownloaded);
    user->GetUpgradeInfo(info);
    EXPECT_EQ(info.state, 5);
    testsupport::RemoveTree(win32::ToPosixPath(info.package_path));
}

// A refused or unreadable reply keeps the stored offer; keys that are
// missing keep their start values.
TEST_F(UpgradeCallTest, RepliesWithoutAnOffer) {
    // body is the raw reply text; stored says whether the reply replaced the seeded offer.
    struct Case {
        const char* body;
        int result;
        bool stored;
    };
    const std::vector<Case> cases = {
        {R"({"code":100014,"msg":"x","data":{}})", kResultLoginExpired, false},
        {R"({"code":0,"msg":"no","data":{}})", 0, false},
        {R"({"code":1,"msg":"ok","data":[]})", kResultUnreadable, false},
        {R"({"code":1,"msg":"ok","data":{"major_ver":"9"}})", kResultUpdateAvailable, true},
        {R"({"code":1,"msg":"ok","data":{}})", kResultOk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Json::Value script;
        script["path"] = "/api/v1/upgrade";
        script["body"] = c.body;
        ASSERT_TRUE(Service().Script(script));
        auto user = std::make_shared<CUser>();
        UpgradeInfo previous;
        previous.desc = "previous";
        previous.major_ver = 7;
        // A recognisable offer, desc "previous" and major 7, shows whether the call overwrote it.
        user->SetUpgradeInfo(previous);
        EXPECT_EQ(MakeCalls(kVersion19)->CheckUpgrade(user), c.result);
        UpgradeInfo info;
        user->GetUpgradeInfo(info);
        if (!c.stored) {
            // A login-expired code, code 0 and data that is not an object leave every seeded
            // field.
            EXPECT_EQ(Fields(info), Fields(previous));
            continue;
        }
        UpgradeInfo expected;
        // A stored reply starts from a default record: the seeded desc is gone, the string "9" is
        // read as major 9, and newer marks it as an offer.
        expected.major_ver = c.result == kResultOk ? 0 : 9;
        expected.newer = c.result == kResultOk ? 0 : 1;
        EXPECT_EQ(Fields(info), Fields(expected));
    }
}

}  // namespace
