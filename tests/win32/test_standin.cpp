#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/win32/src/standin_internal.h"
#include "standin_fixture.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

namespace fs = std::filesystem;

class StandinPaths : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        driveC_ = Root() + "/drive_c";
        // D: lives in scratch, and E: is a folder inside D:, so a POSIX path under inner could
        // belong to either drive.
        driveD_ = Scratch() + "/d";
        fs::create_directories(driveD_ + "/inner");
        std::vector<win32::DriveEntry> drives(4);
        drives[0] = {L'C', driveC_, 3, std::nullopt, std::nullopt};
        drives[1] = {L'D', driveD_, 3, std::nullopt, std::nullopt};
        drives[2] = {L'E', driveD_ + "/inner", 2, std::nullopt, std::nullopt};
        // Z: maps onto the root of the file system.
        drives[3] = {L'Z', "/", 4, std::nullopt, std::nullopt};
        win32::SetDrives(drives);
    }
    std::string driveC_, driveD_;
};

TEST_F(StandinPaths, WindowsPathsMapOntoDriveFolders) {
    struct Case {
        const wchar_t* windows;
        std::string expected;
    } cases[] = {
        {L"C:\\a\\b", driveC_ + "/a/b"},
        {L"c:/a/b", driveC_ + "/a/b"},
        {L"C:\\a/b\\\\c", driveC_ + "/a/b/c"},
        {L"C:\\a\\.\\x\\..\\b", driveC_ + "/a/b"},
        {L"C:\\..\\..\\escape", driveC_ + "/escape"},
        {L"C:\\", driveC_},
        {L"d:\\file.txt", driveD_ + "/file.txt"},
        {L"E:\\f", driveD_ + "/inner/f"},
        {L"Z:\\opt\\app", "/opt/app"},
        {L"\\\\?\\C:\\long", driveC_ + "/long"},
        {L"sub\\file.txt", "sub/file.txt"},
        {L"..\\up", "../up"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::ToPosixPath(c.windows), c.expected) << win32::ToUtf8(c.windows);

    // A drive that is not in the table names nothing that exists.
    struct stat info;
    // Q: has no entry, so stat must not succeed on whatever it maps to.
    EXPECT_NE(stat(win32::ToPosixPath(L"Q:\\").c_str(), &info), 0);
}

TEST_F(StandinPaths, PosixPathsShowUnderTheLongestMatchingRoot) {
    // The longest matching drive folder wins, so below inner, E: is chosen over D:. A match must
    // end on a whole component, which keeps innerless on D:. A drive's folder itself maps to the
    // drive root with a backslash.
    struct Case {
        std::string posix;
        const wchar_t* expected;
    } cases[] = {
        {driveC_ + "/Windows/System32", L"C:\\Windows\\System32"},
        {driveD_, L"D:\\"},
        {driveD_ + "/x/y.txt", L"D:\\x\\y.txt"},
        {driveD_ + "/inner/deep/f", L"E:\\deep\\f"},
        {driveD_ + "/innerless", L"D:\\innerless"},  // a prefix that is not a whole component
        {"/opt/app", L"Z:\\opt\\app"},
        {"/", L"Z:\\"},
        {"rel/name", L"rel\\name"},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::ToWindowsPath(c.posix), c.expected) << c.posix;
}

TEST_F(StandinPaths, RootedPathTakesTheCurrentFoldersDrive) {
    std::string before = fs::current_path().string();
    fs::create_directories(driveD_ + "/work");
    // The working folder is moved inside D:. It is restored before any EXPECT, so a failing check
    // cannot leave it changed.
    ASSERT_EQ(chdir((driveD_ + "/work").c_str()), 0);
    // A rooted path without a letter takes the working folder's drive, D:, and D:here is taken
    // relative to the working folder.
    std::string rooted = win32::ToPosixPath(L"\\top\\f");
    std::string driveRelative = win32::ToPosixPath(L"D:here");
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(rooted, driveD_ + "/top/f");
    EXPECT_EQ(driveRelative, driveD_ + "/work/here");
}

TEST_F(StandinPaths, NamesResolveWithoutCaseOnlyWhenNoExactMatch) {
    fs::create_directories(driveC_ + "/Program Files/App");
    testsupport::WriteFileBytes(driveC_ + "/Program Files/App/Data.INI", "x");
    testsupport::WriteFileBytes(driveC_ + "/name", "lower");
    // Both name and NAME exist, so each exact spelling must find its own file and not the other.
    testsupport::WriteFileBytes(driveC_ + "/NAME", "upper");
    // Each component is matched exactly first and only then without case. A component found in no
    // case is kept as written, and so is everything after it.
    struct Case {
        const wchar_t* windows;
        std::string expected;
    } cases[] = {
        {L"C:\\program files\\APP\\data.ini", driveC_ + "/Program Files/App/Data.INI"},
        {L"C:\\PROGRAM FILES\\app\\new.txt",
         driveC_ + "/Program Files/App/new.txt"},  // new name keeps its case
        {L"C:\\name", driveC_ + "/name"},
        {L"C:\\NAME", driveC_ + "/NAME"},
        {L"C:\\missing\\Deeper\\X", driveC_ + "/missing/Deeper/X"},
        // Below a name missing in every case, the rest stays as written.
        {L"C:\\PROGRAM FILES\\Gone\\deeper\\x.txt", driveC_ + "/Program Files/Gone/deeper/x.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::ToPosixPath(c.windows), c.expected) << win32::ToUtf8(c.windows);
}

// Folder listings are kept between look-ups of names that differ in case or
// are missing, but only while their folder stays as it was: a name created,
// renamed or removed right after a look-up (within the same tick of the file
// system's clock), or a folder replaced by another with the same times, is
// seen by the next look-up.
TEST_F(StandinPaths, CaseFallbackSeesEveryChangeOfItsFolder) {
    const std::string folder = driveC_ + "/Docs";
    fs::create_directories(folder);
    // A settled folder, last changed long ago: its listing is kept.
    const auto settle = [&] {
        // The access time is left alone. The modification time is set to a fixed past moment, so
        // the folder counts as settled.
        const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    };
    // The folder as written and in another case (then every component is
    // looked up).
    const std::wstring spellings[] = {L"C:\\Docs\\REPORT.txt", L"C:\\docs\\REPORT.txt"};
    const auto expectEverySpelling = [&](const std::string& expected, const char* state) {
        for (const std::wstring& asked : spellings) {
            EXPECT_EQ(win32::ToPosixPath(asked), expected) << state << " " << win32::ToUtf8(asked);
            // Each spelling is asked twice, so the second answer may come from a kept listing and
            // must still agree with the first.
            EXPECT_EQ(win32::ToPosixPath(asked), expected) << state << " " << win32::ToUtf8(asked);
        }
    };
    settle();
    expectEverySpelling(folder + "/REPORT.txt", "missing");

    // A file created right after the missing name was looked up must be seen, even though the
    // folder's listing was kept.
    testsupport::WriteFileBytes(folder + "/Report.TXT", "x");
    expectEverySpelling(folder + "/Report.TXT", "created");

    settle();
    expectEverySpelling(folder + "/Report.TXT", "settled");
    fs::rename(folder + "/Report.TXT", folder + "/report.txt");
    expectEverySpelling(folder + "/report.txt", "renamed");

    settle();
    expectEverySpelling(folder + "/report.txt", "settled again");
    fs::remove(folder + "/report.txt");
    expectEverySpelling(folder + "/REPORT.txt", "removed");

    fs::remove_all(folder);
    fs::create_directories(folder);
    testsupport::WriteFileBytes(folder + "/rePort.txt", "y");
    // The new folder gets the same times as the one it replaces, so matching times alone must not
    // let the old listing be used.
    settle();  // the same times as the folder it replaces
    expectEverySpelling(folder + "/rePort.txt", "folder replaced");
}

TEST_F(StandinPaths, AnsiPathsAreReadInTheAnsiCodePage) {
    // Sets both simulated code pages to 936. ToPosixPathA reads its bytes in that page and returns
    // UTF-8.
    win32::SetSimulatedCodePages(936, 936);
    // "中文" in code page 936.
    EXPECT_EQ(win32::ToPosixPathA("C:\\\xD6\xD0\xCE\xC4\\a"),
              driveC_ + "/\xE4\xB8\xAD\xE6\x96\x87/a");
    // A null narrow path gives an empty string.
    EXPECT_EQ(win32::ToPosixPathA(nullptr), "");
}

TEST_F(StandinPaths, DriveTableKeepsReportedFiguresAcrossReloads) {
    std::vector<win32::DriveEntry> drives = win32::Drives();
    drives[1].totalBytes = 1000000;
    drives[1].freeBytes = 4321;
    win32::SetDrives(drives);
    win32::UseStandinRoot(Root());  // forces the table to be read again
    // Figures set through SetDrives survive the reload. D:'s byte counts and E:'s type come back
    // as they were set, and C:'s unset free count stays empty.
    std::vector<win32::DriveEntry> reloaded = win32::Drives();
    ASSERT_EQ(reloaded.size(), 4u);
    EXPECT_EQ(reloaded[1].letter, L'D');
    EXPECT_EQ(reloaded[1].posixRoot, driveD_);
    EXPECT_EQ(reloaded[1].totalBytes, 1000000u);
    EXPECT_EQ(reloaded[1].freeBytes, 4321u);
    EXPECT_EQ(reloaded[2].type, 2u);
    EXPECT_FALSE(reloaded[0].freeBytes.has_value());
}

class StandinRoot : public testsupport::StandinTest {};

TEST_F(StandinRoot, DefaultDrivesAndProfileFolders) {
    std::vector<win32::DriveEntry> drives = win32::Drives();
    // The default table has C:, D: and Z:, with C: under the root's drive_c and Z: on /.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].letter, L'C');
    EXPECT_EQ(drives[0].posixRoot, Root() + "/drive_c");
    EXPECT_EQ(drives[0].type, 3u);
    EXPECT_EQ(drives[1].letter, L'D');
    EXPECT_EQ(drives[2].letter, L'Z');
    EXPECT_EQ(drives[2].posixRoot, "/");
    EXPECT_EQ(drives[2].type, 4u);
    std::string user = win32::detail::PosixUserName();
    for (const char* folder : {"Windows/System32", "AppData/Roaming", "AppData/Local/Temp"}) {
        // AppData folders sit under a profile named after the POSIX user, and the others sit
        // directly under drive_c.
        std::string path = std::string(folder).rfind("AppData", 0) == 0
                               ? Root() + "/drive_c/Users/" + user + "/" + folder
                               : Root() + "/drive_c/" + folder;
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

TEST_F(StandinRoot, SwitchingRootsSetsTheVariableAndTellsListeners) {
    auto calls = std::make_shared<int>(0);
    // The listener counts each switch of root.
    win32::detail::OnStandinRootChanged([calls] { ++*calls; });
    std::string other = Root() + "/other";
    win32::UseStandinRoot(other);
    EXPECT_EQ(*calls, 1);
    // One switch calls the listener once, changes the reported root and sets WIN32_STANDIN_ROOT to
    // it.
    EXPECT_EQ(win32::StandinRoot(), other);
    EXPECT_STREQ(std::getenv("WIN32_STANDIN_ROOT"), other.c_str());
    // Asking for a subfolder creates it under the current root with mode 0700.
    std::string objects = win32::detail::StandinSubfolder("objects");
    EXPECT_EQ(objects, other + "/objects");
    struct stat info;
    ASSERT_EQ(stat(objects.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Switching back to the fixture's root calls the listener a second time.
    win32::UseStandinRoot(Root());
    EXPECT_EQ(*calls, 2);
}

}  // namespace
