/*
 * Tests the file helpers: creating folder trees, shell deletion with patterns, deletion and moving
 * with retries, file size in megabytes and version numbers. SetUp installs a sleep function that
 * records each requested delay in sleeps_ instead of waiting, so the retry tests run at once. They
 * can then check exactly how many waits happened and how long each was. TearDown removes the
 * function again by passing nullptr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "file_utils.h"
#include "standin_fixture.h"
#include "text_convert.h"

namespace {

class FileUtilsTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        SetRetrySleepFunction([this](DWORD ms) { sleeps_.push_back(ms); });
    }
    void TearDown() override {
        SetRetrySleepFunction(nullptr);
        StandinTest::TearDown();
    }
    // Windows path of a name in the scratch folder.
    std::wstring Path(const std::string& name) const {
        return win32::ToWindowsPath(Scratch() + "/" + name);
    }
    std::wstring Write(const std::string& name, const std::string& bytes) const {
        testsupport::WriteFileBytes(Scratch() + "/" + name, bytes);
        return Path(name);
    }
    static bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

    // Delays in the order requested. An empty list means no retry waited.
    std::vector<DWORD> sleeps_;
};

TEST_F(FileUtilsTest, CreateDirectoryTree) {
    // Empty and relative paths are refused; only absolute paths are created.
    EXPECT_FALSE(CreateDirectoryTree(L""));
    EXPECT_FALSE(CreateDirectoryTree(L"relative\\folder"));
    std::wstring deep = Path("a\\b\\c");
    EXPECT_TRUE(CreateDirectoryTree(deep));
    EXPECT_TRUE(PathIsDirectoryW(deep.c_str()));
    EXPECT_TRUE(CreateDirectoryTree(deep));  // already there
    // A file in the way is reported as existing, as the shell reports it.
    EXPECT_TRUE(CreateDirectoryTree(Write("plain", "x")));
}

TEST_F(FileUtilsTest, ShellDeletePath) {
    // An empty path counts as success, with nothing deleted.
    EXPECT_TRUE(ShellDeletePath(L""));
    ASSERT_TRUE(CreateDirectoryTree(Path("tree\\inner")));
    Write("tree/inner/file.txt", "x");
    EXPECT_TRUE(ShellDeletePath(Path("tree")));
    EXPECT_FALSE(Exists(Path("tree")));

    Write("a.tmp", "x");
    Write("b.tmp", "x");
    Write("keep.txt", "x");
    // A wildcard deletes only the names that match it, and keep.txt stays.
    EXPECT_TRUE(ShellDeletePath(Path("*.tmp")));
    EXPECT_FALSE(Exists(Path("a.tmp")));
    EXPECT_FALSE(Exists(Path("b.tmp")));
    EXPECT_TRUE(Exists(Path("keep.txt")));

    // A missing path fails here, while DeletePathWithRetry treats a missing path as already
    // deleted.
    EXPECT_FALSE(ShellDeletePath(Path("missing")));
}

TEST_F(FileUtilsTest, DeletePathWithRetrySucceedsWithoutWaiting) {
    std::wstring readOnly = Write("locked.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryTree(Path("folder\\sub")));
    Write("folder/sub/f", "x");
    Write("p1.log", "x");
    Write("p2.log", "x");
    struct Case {
        std::wstring path;
        std::wstring gone;
    } cases[] = {
        {readOnly, readOnly},              // attributes cleared first
        {Path("folder"), Path("folder")},  // the shell removes folders
        {Path("*.log"), Path("p1.log")},   // and patterns
        {Path("never-there.txt"), L""},    // missing counts as deleted
        {L"", L""},                        // nothing to delete
    };
    for (const Case& c : cases) {
        // Every case succeeds on its first attempt, so none of the 5000 ms delays is ever
        // requested.
        EXPECT_TRUE(DeletePathWithRetry(c.path, 3, 5000)) << c.path;
        if (!c.gone.empty()) {
            EXPECT_FALSE(Exists(c.gone)) << c.gone;
        }
    }
    // The pattern removed p2.log as well, although the case checks only p1.log.
    EXPECT_FALSE(Exists(Path("p2.log")));
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(FileUtilsTest, DeletePathWithRetryCountsDownTheTries) {
    // A pattern in a missing folder fails every time: tries + 1 attempts,
    // each followed by the delay.
    std::wstring failing = Path("missing\\*.tmp");
    EXPECT_FALSE(DeletePathWithRetry(failing, 2, 700));
    EXPECT_EQ(sleeps_, (std::vector<DWORD>{700, 700, 700}));

    sleeps_.clear();
    std::wstring present = Write("present.txt", "x");
    // A negative count makes no attempt, returns false and leaves the file in place.
    EXPECT_FALSE(DeletePathWithRetry(present, -1, 700));  // no attempt at all
    EXPECT_TRUE(Exists(present));
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(FileUtilsTest, MoveFileWithRetryReplacesAnExistingTarget) {
    std::wstring source = Write("new.bin", "fresh");
    std::wstring target = Write("old.bin", "stale content");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only target is still replaced by the source's contents.
    EXPECT_TRUE(MoveFileWithRetry(source, target));
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(testsupport::ReadFileBytes(Scratch() + "/old.bin"), "fresh");
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(FileUtilsTest, MoveFileWithRetryCreatesTheTargetFolder) {
    std::wstring source = Write("doc.txt", "text");
    // The missing x\y folders are created before the move.
    EXPECT_TRUE(MoveFileWithRetry(source, Path("x\\y\\doc.txt")));
    EXPECT_EQ(testsupport::ReadFileBytes(Scratch() + "/x/y/doc.txt"), "text");
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(FileUtilsTest, MoveFileWithRetryGivesUpAfterThreeAttempts) {
    // A missing source fails without a single wait.
    EXPECT_FALSE(MoveFileWithRetry(Path("absent"), Path("target")));
    EXPECT_TRUE(sleeps_.empty());

    // The target's folder is a file: every move fails.
    std::wstring source = Write("src.txt", "s");
    Write("blocker", "b");
    EXPECT_FALSE(MoveFileWithRetry(source, Path("blocker\\target.txt")));
    // Three attempts with two 5000 ms waits between them. Unlike DeletePathWithRetry, there is no
    // wait after the last attempt, and the source survives.
    EXPECT_EQ(sleeps_, (std::vector<DWORD>{5000, 5000}));
    EXPECT_TRUE(Exists(source));
}

TEST_F(FileUtilsTest, FileSizeInMegabytes) {
    // A non-ASCII name, given as UTF-8 bytes, checks that the wide path reaches the file. 1536 *
    // 1024 bytes divided by 1024 * 1024 gives exactly 1.5.
    std::wstring big = Write("\xE6\x96\x87\xE4\xBB\xB6.bin", std::string(1536 * 1024, 'z'));
    EXPECT_FLOAT_EQ(GetFileSizeMB(big.c_str()), 1.5f);
    EXPECT_FLOAT_EQ(GetFileSizeMB(Write("empty", "").c_str()), 0.0f);
    EXPECT_FLOAT_EQ(GetFileSizeMB(Path("absent").c_str()), 0.0f);
    // Missing files and a null pointer both give 0 instead of failing.
    EXPECT_FLOAT_EQ(GetFileSizeMB(nullptr), 0.0f);
}

TEST_F(FileUtilsTest, FileVersionNumbers) {
    struct Case {
        std::wstring path;
        bool found;
        DWORD high;
        DWORD low;
    } cases[] = {
        {win32::ToWindowsPath(testsupport::HelperPath("core_version_probe")), true, 0x00030001,
         0x0004000F},
        // The high part is zero: the halves of the low part instead.
        {win32::ToWindowsPath(testsupport::HelperPath("core_version_low")), true, 7, 9},
        {Write("text.txt", "no version here"), false, 0xAAAA, 0xBBBB},
        {Path("absent.exe"), false, 0xAAAA, 0xBBBB},
    };
    for (const Case& c : cases) {
        // Preset values show that a failed lookup leaves both outputs untouched.
        DWORD high = 0xAAAA;
        DWORD low = 0xBBBB;
        EXPECT_EQ(GetFileVersionNumbers(c.path, high, low), c.found) << c.path;
        EXPECT_EQ(high, c.high) << c.path;
        EXPECT_EQ(low, c.low) << c.path;
    }
}

TEST_F(FileUtilsTest, ProductVersionOfTheRunningProgram) {
    // The empty string is the answer when the program has no version record.
    EXPECT_EQ(GetProductVersionString(), L"");  // this test program has no record
    std::string out = Scratch() + "/version.txt";
    std::string command = "'" + testsupport::HelperPath("core_version_probe") + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(out), "4.3.2.1");
}

}  // namespace
