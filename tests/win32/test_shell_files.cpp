#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

namespace fs = std::filesystem;

class ShellFiles : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        std::vector<win32::DriveEntry> drives = win32::Drives();
        // Appends S: after the drives already in the table, mapped onto this test's scratch
        // folder.
        drives.push_back({L'S', Scratch(), 3, std::nullopt, std::nullopt});
        win32::SetDrives(drives);
    }
    std::string P(const std::string& rest) const { return Scratch() + "/" + rest; }
    void Write(const std::string& rest) { testsupport::WriteFileBytes(P(rest), "x"); }

    // pFrom must be a list of names, each ended by a null, with an extra null at the end, so
    // callers build it with an explicit length; c_str then adds one more null. The flags keep the
    // call from asking or showing anything. aborted receives fAnyOperationsAborted.
    static int Delete(const std::wstring& list, BOOL* aborted = nullptr) {
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = list.c_str();
        op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_ALLOWUNDO;
        int result = SHFileOperationW(&op);
        if (aborted) *aborted = op.fAnyOperationsAborted;
        return result;
    }
};

TEST_F(ShellFiles, CreateDirectoryExReportsWhatWasThere) {
    Write("file");
    // The second path differs only in separators, in drive-letter case and in folder case, yet it
    // finds what the first made. A path at or below an existing file gives ERROR_FILE_EXISTS. A
    // relative path is refused and nothing is created.
    struct Case {
        const wchar_t* path;
        int result;
    } cases[] = {
        {L"S:\\new\\deeper\\deepest", ERROR_SUCCESS},
        {L"s:/NEW/deeper/deepest", ERROR_ALREADY_EXISTS},
        {L"S:\\new\\other\\", ERROR_SUCCESS},
        {L"S:\\file", ERROR_FILE_EXISTS},
        {L"S:\\file\\below", ERROR_FILE_EXISTS},
        {L"relative\\path", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result)
            << win32::ToUtf8(c.path);
    EXPECT_TRUE(fs::is_directory(P("new/deeper/deepest")));
    EXPECT_TRUE(fs::is_directory(P("new/other")));
    EXPECT_FALSE(fs::exists(P("relative")));
}

TEST_F(ShellFiles, MakeSureDirectoryPathExistsStopsAtTheLastBackslash) {
    // Only the part up to the last backslash is made, so file.txt is not created. With a trailing
    // backslash, the last folder itself is made.
    EXPECT_TRUE(MakeSureDirectoryPathExists("S:\\one\\two\\file.txt"));
    EXPECT_TRUE(fs::is_directory(P("one/two")));
    EXPECT_FALSE(fs::exists(P("one/two/file.txt")));
    EXPECT_TRUE(MakeSureDirectoryPathExists("S:\\one\\two\\three\\"));
    EXPECT_TRUE(fs::is_directory(P("one/two/three")));
}

TEST_F(ShellFiles, DeleteRemovesTreesAndNeverFollowsLinks) {
    // Outside the tree: must survive, reached through a folder link and a file link.
    fs::create_directories(P("outside/keep"));
    Write("outside/keep/precious.txt");
    Write("outside/lone.txt");
    fs::create_directories(P("tree/a/b"));
    Write("tree/a/b/f.txt");
    Write("tree/top.txt");
    fs::create_directory_symlink(P("outside/keep"), P("tree/a/linkdir"));
    fs::create_symlink(P("outside/lone.txt"), P("tree/linkfile"));
    fs::create_directory_symlink(P("outside"), P("toplink"));
    // top.txt is left readable only by its owner, and the delete must still remove it.
    fs::permissions(P("tree/top.txt"), fs::perms::owner_read, fs::perm_options::replace);

    // It starts as TRUE so the check below proves the call cleared it.
    BOOL aborted = TRUE;
    // Length 20 covers S:\TREE (7) and its null, S:\toplink (10) and its null, and the literal's
    // own null, so the list ends in two nulls. TREE finds tree despite the case. toplink is
    // removed as a link, and the links inside tree go without touching their targets.
    EXPECT_EQ(Delete(std::wstring(L"S:\\TREE\0S:\\toplink\0", 20), &aborted), 0);
    EXPECT_FALSE(aborted);
    EXPECT_FALSE(fs::exists(P("tree")));
    EXPECT_FALSE(fs::is_symlink(P("toplink")));
    EXPECT_TRUE(fs::exists(P("outside/keep/precious.txt")));
    EXPECT_TRUE(fs::exists(P("outside/lone.txt")));
}

TEST_F(ShellFiles, DeleteWithWildcardsInTheLastComponent) {
    fs::create_directories(P("cache/sub.tmp"));
    Write("cache/sub.tmp/inner");
    Write("cache/a.tmp");
    Write("cache/B.TMP");
    Write("cache/keep.txt");
    // *.tmp matches without regard to case, so B.TMP goes too, and the matched folder sub.tmp is
    // removed with its content. Length 16 again includes both closing nulls.
    EXPECT_EQ(Delete(std::wstring(L"S:\\cache\\*.tmp\0", 16)), 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(P("cache")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});

    BOOL aborted = FALSE;
    // A name that matches nothing makes the call fail and sets aborted. A wildcard inside a
    // missing folder fails too.
    EXPECT_NE(Delete(std::wstring(L"S:\\nothing-here\0", 17), &aborted), 0);
    EXPECT_TRUE(aborted);
    EXPECT_NE(Delete(std::wstring(L"S:\\nodir\\*.tmp\0", 16)), 0);
}

TEST_F(ShellFiles, KnownFoldersOfTheProfile) {
    struct passwd* entry = getpwuid(getuid());
    // The profile name comes from the passwd entry of the current user, or is user when there is
    // no entry.
    std::wstring profile = L"C:\\Users\\" + win32::FromUtf8(entry ? entry->pw_name : "user");
    WCHAR path[MAX_PATH];
    // The order of the cases matters. The desktop folder does not exist at first, so the plain
    // query fails with E_FAIL while still writing the path. CSIDL_FLAG_CREATE then makes the
    // folder, after which the plain query succeeds.
    struct Case {
        int csidl;
        std::wstring expected;
        HRESULT result;
    } cases[] = {
        {CSIDL_APPDATA, profile + L"\\AppData\\Roaming", S_OK},
        {CSIDL_LOCAL_APPDATA, profile + L"\\AppData\\Local", S_OK},
        {CSIDL_PROFILE, profile, S_OK},
        {CSIDL_DESKTOPDIRECTORY, profile + L"\\Desktop", E_FAIL},  // not made until asked
        {CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, profile + L"\\Desktop", S_OK},
        {CSIDL_DESKTOPDIRECTORY, profile + L"\\Desktop", S_OK},
        {CSIDL_PERSONAL | CSIDL_FLAG_CREATE, profile + L"\\Documents", S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), c.result)
            << c.csidl;
        EXPECT_EQ(std::wstring(path), c.expected) << c.csidl;
    }
    EXPECT_TRUE(PathIsDirectoryW((profile + L"\\Documents").c_str()));
    // An id the call does not know makes it fail.
    EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, path)));
}

}  // namespace

namespace {

TEST(SystemFoldersTest, WindowsAndProgramFilesFolders) {
    const struct {
        int csidl;
        const wchar_t* path;
    } cases[] = {{CSIDL_WINDOWS, L"C:\\Windows"},
                 {CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
                 {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"}};
    for (const auto& c : cases) {
        wchar_t path[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, c.csidl, nullptr, 0, path);
        EXPECT_STREQ(c.path, path);
    }
}

}  // namespace
