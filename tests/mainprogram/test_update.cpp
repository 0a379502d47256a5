// The update flow in the running program: the version check after the first
// load and from the menu's "版本升级", the question, the update window that
// downloads the package, and the package started with its command line, after
// which the program ends. The package is a stand-in installer that records
// its command line and waits for the program to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

constexpr wchar_t kQuestionClass[] = L"MsgWnd3";
constexpr wchar_t kUpdateClass[] = L"CupdateWndClass";
constexpr wchar_t kMenuClass[] = L"CMyMenuDlgWndClass";
// Client coordinates: the title bar's menu button and the menu's "版本升级";
// a question's right-hand button (its only button "确定" in the one-button
// row, "取消" in the two-button row) and the left one of two ("确定"); the
// update window's retry and close buttons.
constexpr POINT kMenuButton{942, 26};
constexpr POINT kVersionItem{56, 56};
constexpr POINT kRightButton{292, 129};
constexpr POINT kLeftButton{202, 129};
constexpr POINT kRetryButton{198, 135};
constexpr POINT kUpdateCloseButton{373, 22};
constexpr char kPackageAddress[] = "/files/KDQvrsWorkSetup.exe";
constexpr char kUpgradeCall[] = "/api/v1/upgrade";
// Above the program's own version 1.0 (2.0 as the high number).
constexpr int kNewerMajor = 0x00020000;

class UpdateTest : public MainProgramTest {
protected:
    void SetUp() override {
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        record_ = Scratch() + "/update-record.txt";
        // The program hands its environment to the package it starts.
        ::setenv("FOLIOKA_UPDATE_RECORD", record_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("FOLIOKA_UPDATE_RECORD");
        MainProgramTest::TearDown();
    }

    static std::string Standin() {
        return std::string(TEST_HELPER_DIR) + "/update_package_standin";
    }

    // The service offers a newer version whose package is the file at
    // `package` (empty: bytes that are no program).
    void OfferNewer(int force, const std::string& package = Standin()) {
        Json::Value upgrade;
        upgrade["major_ver"] = kNewerMajor;
        upgrade["minor_ver"] = 0;
        upgrade["force"] = force;
        upgrade["path"] = package;
        Json::Value settings;
        settings["upgrade"] = upgrade;
        ASSERT_TRUE(Service().Control("POST", "/config", settings).isObject());
    }

    int UpgradeChecks() { return PageRequests(kUpgradeCall); }

    // The MD5 the last upgrade reply announced.
    std::string AnnouncedMd5() {
        const Json::Value checks = Service().Requests(kUpgradeCall);
        return checks.empty() ? std::string()
                              : checks[checks.size() - 1]["reply"]["data"]["md5"].asString();
    }

    // Where the program keeps the package of that digest (Windows path).
    static std::wstring PackagePath(const std::string& md5) {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        return temp + std::wstring(md5.begin(), md5.end()) + L".tmp";
    }

    // The command line the package must be started with.
    std::string ExpectedCommandLine(const std::string& md5, pid_t pid) {
        const std::wstring folder = win32::ToWindowsPath(ProgramFolder()) + L"\\";
        return win32::ToUtf8(L"\"" + PackagePath(md5) + L"\" /s /u /autorun /p \"" + folder +
                             L"\\\" /pid " + std::to_wstring(pid));
    }

    // The stand-in's record as key=value pairs.
    std::map<std::string, std::string> Record() {
        std::map<std::string, std::string> values;
        std::ifstream in(record_);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }
    bool PackageStarted() { return std::filesystem::exists(record_); }

    // Starts the program and waits until its question is up.
    pid_t StartAndWaitForQuestion() {
        const pid_t pid = StartProgram();
        EXPECT_TRUE(WaitUntil([] { return VisibleWindow(kQuestionClass) != nullptr; }));
        return pid;
    }

    static void Answer(POINT button) {
        if (HWND question = VisibleWindow(kQuestionClass)) Click(question, button.x, button.y);
        EXPECT_TRUE(WaitUntil([] { return CountWindows(kQuestionClass) == 0; }));
    }

    // The package started with the exact command line and this program's
    // id, and saw the program end (which ends with 0, as every run does).
    void ExpectPackageStartedAndProgramEnded(pid_t pid) {
        EXPECT_EQ(WaitForExit(pid), 0);
        ASSERT_TRUE(WaitUntil([&] { return Record().count("ended") == 1; }));
        const auto record = Record();
        EXPECT_EQ(record.at("line"), ExpectedCommandLine(AnnouncedMd5(), pid));
        EXPECT_EQ(record.at("pid"), std::to_string(pid));
        EXPECT_EQ(record.at("ended"), "1");
    }

    std::string record_;
};

TEST_F(UpdateTest, NothingNewerIsSaidOnlyWhenTheUserAsks) {
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown() && UpgradeChecks() == 1; }));
    EXPECT_EQ(VisibleWindow(kQuestionClass), nullptr) << "the automatic check says nothing";

    HWND main = MainWindow();
    Click(main, kMenuButton.x, kMenuButton.y);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kMenuClass) != nullptr; }));
    Click(VisibleWindow(kMenuClass), kVersionItem.x, kVersionItem.y);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kQuestionClass) != nullptr; }));
    EXPECT_EQ(UpgradeChecks(), 2);
    EXPECT_EQ(CountWindows(kQuestionClass), 1);

    // "已是最新版本" has one button; it closes the message and nothing else.
    Answer(kRightButton);
    EXPECT_EQ(CountWindows(kUpdateClass), 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_FALSE(PackageStarted());
}

TEST_F(UpdateTest, NewerVersionAnsweredNoThenYesFromTheMenuStartsThePackage) {
    OfferNewer(0);
    const pid_t pid = StartAndWaitForQuestion();

    // Two buttons: the right one declines, and the program goes on.
    Answer(kRightButton);
    EXPECT_EQ(CountWindows(kUpdateClass), 0);
    EXPECT_EQ(PageRequests(kPackageAddress), 0);
    EXPECT_EQ(::kill(pid, 0), 0);

    HWND main = MainWindow();
    Click(main, kMenuButton.x, kMenuButton.y);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kMenuClass) != nullptr; }));
    Click(VisibleWindow(kMenuClass), kVersionItem.x, kVersionItem.y);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kQuestionClass) != nullptr; }));
    Answer(kLeftButton);

    // The update window downloads the package, which then starts.
    ASSERT_TRUE(WaitUntil([&] { return PageRequests(kPackageAddress) == 1; }));
    ExpectPackageStartedAndProgramEnded(pid);

    // The package lies where only its user can reach: a folder on its path
    // is closed to everybody else.
    const std::filesystem::path package = win32::ToPosixPath(PackagePath(AnnouncedMd5()));
    ASSERT_TRUE(std::filesystem::exists(package));
    bool closed = false;
    for (auto folder = package.parent_path(); !closed && folder != folder.root_path();
         folder = folder.parent_path()) {
        using std::filesystem::perms;
        const perms others = perms::group_all | perms::others_all;
        closed = (std::filesystem::status(folder).permissions() & others) == perms::none;
    }
    EXPECT_TRUE(closed) << package;
}

// A forced update asks with one button, which is on the right.
TEST_F(UpdateTest, ForcedUpdateHasOneButtonThatStartsThePackage) {
    OfferNewer(1);
    const pid_t pid = StartAndWaitForQuestion();
    Answer(kRightButton);
    ExpectPackageStartedAndProgramEnded(pid);
    EXPECT_EQ(PageRequests(kPackageAddress), 1);
}

TEST_F(UpdateTest, PackageAlreadyOnDiskStartsWithoutDownload) {
    OfferNewer(0);
    // The stand-in already lies in the temporary folder under its digest.
    FILE* pipe = ::popen(("md5sum '" + Standin() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char digest[33] = {};
    ASSERT_EQ(std::fread(digest, 1, 32, pipe), 32u);
    ::pclose(pipe);
    const std::string onDisk = win32::ToPosixPath(PackagePath(digest));
    std::filesystem::copy_file(Standin(), onDisk);

    const pid_t pid = StartAndWaitForQuestion();
    Answer(kLeftButton);
    ExpectPackageStartedAndProgramEnded(pid);
    EXPECT_EQ(PageRequests(kPackageAddress), 0);
    EXPECT_EQ(CountWindows(kUpdateClass), 0);
}

// A package that arrives with other bytes than announced, or not at all, is
// never started: the update window says so and offers a retry, which
// downloads again, and its close button, which leaves the program running.
struct BadPackageCase {
    const char* name;
    const char* scriptField;
    Json::Value value;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const BadPackageCase& c, std::ostream* os) { *os << c.name; }
};

class BadPackageTest : public UpdateTest, public ::testing::WithParamInterface<BadPackageCase> {};

TEST_P(BadPackageTest, IsNotStartedAndOffersRetry) {
    OfferNewer(0);
    Json::Value script;
    script["path"] = kPackageAddress;
    script["count"] = -1;
    script[GetParam().scriptField] = GetParam().value;
    ASSERT_TRUE(Service().Script(script));

    const pid_t pid = StartAndWaitForQuestion();
    Answer(kLeftButton);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kUpdateClass) != nullptr; }));
    // Esc does not close it: handled before the clicks below, it would leave
    // nothing to click.
    ::PostMessageW(VisibleWindow(kUpdateClass), WM_KEYDOWN, VK_ESCAPE, 0);
    // The retry button is there once the failure shows.
    ASSERT_TRUE(WaitUntil([&] {
        if (HWND update = VisibleWindow(kUpdateClass))
            Click(update, kRetryButton.x, kRetryButton.y);
        return PageRequests(kPackageAddress) >= 2;
    }));
    ASSERT_TRUE(WaitUntil([&] {
        if (HWND update = VisibleWindow(kUpdateClass))
            Click(update, kUpdateCloseButton.x, kUpdateCloseButton.y);
        return CountWindows(kUpdateClass) == 0;
    }));
    EXPECT_FALSE(PackageStarted());
    EXPECT_EQ(::kill(pid, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadPackageTest,
    ::testing::Values(BadPackageCase{"DigestMismatch", "body", Json::Value("not the package")},
                      BadPackageCase{"NotFound", "status", Json::Value(404)},
                      BadPackageCase{"ConnectionDropped", "drop", Json::Value(true)}),
    [](const auto& info) { return std::string(info.param.name); });

// A package with the announced digest that cannot run: the user is told and
// the program goes on.
TEST_F(UpdateTest, PackageThatCannotStartLeavesTheProgramRunning) {
    OfferNewer(0, "");
    const pid_t pid = StartAndWaitForQuestion();
    Answer(kLeftButton);
    ASSERT_TRUE(WaitUntil([&] { return PageRequests(kPackageAddress) == 1; }));
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(kQuestionClass) != nullptr; }));
    Answer(kRightButton);
    EXPECT_TRUE(WaitUntil([] { return CountWindows(kUpdateClass) == 0; }));
    EXPECT_FALSE(PackageStarted());
    EXPECT_EQ(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace mainprogram
