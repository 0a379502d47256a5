/*
 * Tests the path-splitting helpers with table-driven cases, and tests the program, temporary and
 * application-data folder helpers against what the system reports. In the splitting cases both
 * backslash and slash act as separators, but the last backslash wins whenever there is one. The
 * base name also loses its final extension and any trailing blanks. The folder tests convert the
 * Windows-form results to POSIX form so they can be compared with the running executable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "path_utils.h"
#include "standin_fixture.h"

namespace {

using PathUtilsTest = testsupport::StandinTest;

TEST(PathPieces, FileBaseName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* base;
    } cases[] = {
        {L"C:\\docs\\report.v2.docx", L"report.v2"},      // only the last extension goes
        {L"C:\\docs\\notes.final .txt", L"notes.final"},  // blanks before the dot go too
        {L"C:\\docs\\plain ", L"plain"},
        {L"D:/x/y/photo.jpg", L"photo"},
        {L"C:\\a/b\\c.txt", L"c"},
        {L"C:\\a\\b/c.txt", L"b/c"},               // a backslash wins over a later slash
        {L"archive.tar.gz ", L"archive.tar.gz "},  // no separator: unchanged
        {L"C:\\folder\\", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileBaseName(c.path), c.base) << c.path;
}

TEST(PathPieces, DirectoryPart) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a\\"},
        {L"a/b/c.txt", L"a/b/"},
        {L"C:\\a/b.txt", L"C:\\"},  // a backslash wins over a later slash
        {L"C:\\a\\", L"C:\\a\\"},
        {L"file.txt", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetDirectoryPart(c.path), c.folder) << c.path;
}

TEST_F(PathUtilsTest, ProgramFolders) {
    std::wstring path = GetModulePath();
    // /proc/self/exe resolves to the running test binary, so the module path must name that same
    // file after conversion.
    EXPECT_EQ(std::filesystem::path(win32::ToPosixPath(path)),
              std::filesystem::canonical("/proc/self/exe"));
    std::wstring dir = GetModuleDir();
    ASSERT_FALSE(dir.empty());
    // The module directory has no trailing separator, unlike GetModuleFolder below, which adds
    // exactly one.
    EXPECT_NE(dir.back(), L'\\');
    EXPECT_EQ(path, dir + L"\\core_tests");
    EXPECT_EQ(GetModuleFolder(), dir + L"\\");
}

TEST_F(PathUtilsTest, TempAndAppDataFoldersEndWithABackslash) {
    std::wstring temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    // The trailing backslash must not double one that is already there.
    EXPECT_EQ(temp.find(L"\\\\"), std::wstring::npos);

    WCHAR appData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData),
              S_OK);
    // CSIDL_FLAG_CREATE makes the system create the folder if it is absent; the helper must return
    // that path plus one backslash.
    EXPECT_EQ(GetAppDataFolder(), std::wstring(appData) + L"\\");
}

}  // namespace
