// The uninstaller's own file, folder and registry routines at their edges.
#include <gtest/gtest.h>

#include <filesystem>

#include "removal_sandbox.h"
#include "uninstaller_utils.h"
#include "win32/standin.h"

namespace {

using UninstallerUtilsTest = RemovalSandboxTest;

// Each case rewrites the same "list" file, so the limit kMaxWholeFileBytes is shown to be
// inclusive: a file of exactly that many bytes is read, while an empty file and one byte over are
// both refused.
TEST_F(UninstallerUtilsTest, ReadWholeFileTakesOneByteToFourMebibytes) {
    const struct {
        size_t size;
        bool read;
    } cases[] = {
        {0, false}, {1, true}, {kMaxWholeFileBytes, true}, {kMaxWholeFileBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::WriteFileBytes(Program() + "/list", std::string(c.size, 'a'));
        std::vector<char> bytes;
        EXPECT_EQ(c.read, ReadWholeFile(ProgramWindows() + L"list", bytes));
        // On a refused read the output vector must stay empty, so a caller never sees partial
        // content.
        EXPECT_EQ(c.read ? c.size : 0, bytes.size());
    }
    std::vector<char> bytes;
    EXPECT_FALSE(ReadWholeFile(ProgramWindows() + L"missing", bytes));
}

TEST_F(UninstallerUtilsTest, FolderRemoval) {
    // A missing folder and an empty path both fail, unlike RemoveDirectoryWithRetry below, which
    // treats a missing folder as already removed.
    EXPECT_FALSE(DeleteDirectoryTree(ProgramWindows() + L"missing"));
    EXPECT_FALSE(DeleteDirectoryTree(L""));
    MakeFile("program/tree/a/b.txt");
    // The trailing backslash is accepted, and the nested folder with its file goes in one call.
    EXPECT_TRUE(DeleteDirectoryTree(ProgramWindows() + L"tree\\"));
    EXPECT_FALSE(std::filesystem::exists(Program() + "/tree"));

    EXPECT_TRUE(RemoveDirectoryWithRetry(ProgramWindows() + L"missing", 3, 500));
    MakeFile("program/full/x.txt");
    EXPECT_FALSE(RemoveDirectoryWithRetry(ProgramWindows() + L"full", 1, 1));
    // A negative try count returns false rather than retrying without end.
    EXPECT_FALSE(RemoveDirectoryWithRetry(ProgramWindows() + L"full", -1, 1));
}

TEST_F(UninstallerUtilsTest, RegistryRemoval) {
    AddUninstallKey(L"Product");
    const std::wstring programs = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // A missing value inside an existing key counts as deleted, but a missing key fails for a
    // value and succeeds for a whole tree.
    EXPECT_TRUE(DeleteRegValue(programs + L"\\Product", L"NoSuchValue"));
    EXPECT_TRUE(DeleteRegValue(programs + L"\\Product", L"Channel"));
    EXPECT_FALSE(DeleteRegValue(programs + L"\\NoSuchKey", L"Channel"));
    EXPECT_TRUE(DeleteRegTree(programs + L"\\NoSuchKey"));
    EXPECT_TRUE(DeleteRegTree(programs + L"\\Product"));
    EXPECT_FALSE(DeleteRegTree(L""));
    EXPECT_EQ((std::set<std::string>{"d:outside", "d:program"}), Listing());
}

// Both separators split the name; trailing spaces are dropped after a separator but kept when the
// path has none, and a trailing separator leaves an empty name.
TEST(UninstallerTextTest, FileNamePart) {
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\dir\\uninst.exe  ", L"uninst.exe"},
        {L"C:\\dir\\", L""},
        {L"dir/file.tmp", L"file.tmp"},
        {L"plain name ", L"plain name "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, GetFileNamePart(c.path)) << win32::ToUtf8(c.path);
}

}  // namespace
