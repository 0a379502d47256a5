#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

namespace fs = std::filesystem;

std::string UserName() {
    struct passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "user";
}

class FilesTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // Drive S: is this test's scratch folder.
        std::vector<win32::DriveEntry> drives = win32::Drives();
        drives.push_back({L'S', Scratch(), 3, 5000000, 1234});
        win32::SetDrives(drives);
    }
    static std::wstring S(const std::wstring& rest) { return L"S:\\" + rest; }
    std::string P(const std::string& rest) const { return Scratch() + "/" + rest; }
    void Write(const std::string& rest, const std::string& bytes) {
        testsupport::WriteFileBytes(P(rest), bytes);
    }

    static HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
};

TEST_F(FilesTest, FailuresReportTheErrorCodeWindowsGives) {
    Write("exists.txt", "x");
    fs::create_directories(P("full/inner"));
    fs::create_directories(P("emptydir"));
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"open missing file",
         [] {
             return Open(S(L"nope.txt"), GENERIC_READ, 0, OPEN_EXISTING) != INVALID_HANDLE_VALUE;
         },
         ERROR_FILE_NOT_FOUND},
        {"open in missing folder",
         [] {
             return Open(S(L"nodir\\nope.txt"), GENERIC_READ, 0, OPEN_EXISTING) !=
                    INVALID_HANDLE_VALUE;
         },
         ERROR_PATH_NOT_FOUND},
        {"create in missing folder",
         [] {
             return Open(S(L"nodir\\new.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS) !=
                    INVALID_HANDLE_VALUE;
         },
         ERROR_PATH_NOT_FOUND},
        {"create new over existing",
         [] {
             return Open(S(L"EXISTS.txt"), GENERIC_WRITE, 0, CREATE_NEW) != INVALID_HANDLE_VALUE;
         },
         ERROR_FILE_EXISTS},
        {"open folder as file",
         [] { return Open(S(L"full"), GENERIC_READ, 0, OPEN_EXISTING) != INVALID_HANDLE_VALUE; },
         ERROR_ACCESS_DENIED},
        {"attributes of missing file",
         [] { return GetFileAttributesW(S(L"nope").c_str()) != INVALID_FILE_ATTRIBUTES; },
         ERROR_FILE_NOT_FOUND},
        {"attributes in missing folder",
         [] { return GetFileAttributesW(S(L"nodir\\x").c_str()) != INVALID_FILE_ATTRIBUTES; },
         ERROR_PATH_NOT_FOUND},
        {"delete missing file", [] { return DeleteFileW(S(L"nope").c_str()); },
         ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [] { return DeleteFileW(S(L"nodir\\x").c_str()); },
         ERROR_PATH_NOT_FOUND},
        {"delete a folder", [] { return DeleteFileW(S(L"emptydir").c_str()); },
         ERROR_ACCESS_DENIED},
        {"create existing folder", [] { return CreateDirectoryW(S(L"full").c_str(), nullptr); },
         ERROR_ALREADY_EXISTS},
        {"create folder under missing",
         [] { return CreateDirectoryW(S(L"a\\b").c_str(), nullptr); }, ERROR_PATH_NOT_FOUND},
        {"remove non-empty folder", [] { return RemoveDirectoryW(S(L"full").c_str()); },
         ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [] { return RemoveDirectoryW(S(L"exists.txt").c_str()); },
         ERROR_DIRECTORY},
        {"move onto existing",
         [] { return MoveFileW(S(L"emptydir").c_str(), S(L"exists.txt").c_str()); },
         ERROR_ALREADY_EXISTS},
        {"move missing", [] { return MoveFileW(S(L"nope").c_str(), S(L"other").c_str()); },
         ERROR_FILE_NOT_FOUND},
        {"move into missing folder",
         [] { return MoveFileW(S(L"exists.txt").c_str(), S(L"nodir\\x").c_str()); },
         ERROR_PATH_NOT_FOUND},
        {"copy onto existing",
         [] { return CopyFileW(S(L"exists.txt").c_str(), S(L"exists.txt").c_str(), TRUE); },
         ERROR_FILE_EXISTS},
        {"copy missing", [] { return CopyFileW(S(L"nope").c_str(), S(L"x").c_str(), FALSE); },
         ERROR_FILE_NOT_FOUND},
        {"enter missing folder", [] { return SetCurrentDirectoryW(S(L"nodir\\deeper").c_str()); },
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_TRUE(fs::exists(P("exists.txt")));
    EXPECT_TRUE(fs::exists(P("full/inner")));
}

TEST_F(FilesTest, DispositionsCreateTruncateAndReportExistingFiles) {
    struct Case {
        DWORD disposition;
        bool existed;
        bool succeeds;
        DWORD lastError;
        std::string contentAfter;
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "d" + std::to_string(n++);
        if (c.existed) Write(name, "old");
        SetLastError(12345);
        HANDLE h = Open(S(win32::FromUtf8(name)), GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds) << name;
        EXPECT_EQ(GetLastError(), c.lastError) << name;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(testsupport::ReadFileBytes(P(name)), c.contentAfter) << name;
            CloseHandle(h);
        }
    }
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
    HANDLE h = Open(S(L"data.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[32] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    ASSERT_TRUE(
        ReadFile(h, buffer, sizeof buffer, &done, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(done, 0u);

    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_END), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);

    // A 64-bit move through the high part, then back, without writing.
    LONG moveHigh = 1;
    EXPECT_EQ(SetFilePointer(h, 0, &moveHigh, FILE_BEGIN), 0u);
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
    EXPECT_EQ(moveHigh, 1);
    LARGE_INTEGER to, now;
    to.QuadPart = -2;
    EXPECT_FALSE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    to.QuadPart = 1;
    ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 1);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(testsupport::ReadFileBytes(P("data.bin")), "hello");

    // A handle opened for reading refuses writes.
    HANDLE reader = Open(S(L"data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
}

TEST_F(FilesTest, ShareModesBetweenHandlesOfThisProcess) {
    Write("shared.txt", "abc");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {R, SR, R, SR, true},    {R, 0, R, SRW, false},  {R, SR, W, SRW, false},
        {W, SRW, R, SR, false},  {W, SRW, R, SRW, true}, {RW, SRW, RW, SRW, true},
        {R, SRW, R, SR, true},   {0, 0, RW, 0, true},    {R, SR, 0, 0, true},
        {RW, SW, R, SRW, false},
    };
    for (const Case& c : cases) {
        HANDLE first = Open(S(L"shared.txt"), c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(S(L"SHARED.TXT"), c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }

    // A conflicting CREATE_ALWAYS must not truncate the file it failed to open.
    HANDLE keeper = Open(S(L"shared.txt"), R, 0, OPEN_EXISTING);
    EXPECT_EQ(Open(S(L"shared.txt"), W, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testsupport::ReadFileBytes(P("shared.txt")), "abc");

    // Deleting or renaming needs every open handle to share deletion.
    EXPECT_FALSE(DeleteFileW(S(L"shared.txt").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(S(L"shared.txt").c_str(), S(L"moved.txt").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(keeper);
    HANDLE deletable =
        Open(S(L"shared.txt"), R, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(deletable, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(S(L"shared.txt").c_str()));
    CloseHandle(deletable);
    EXPECT_FALSE(fs::exists(P("shared.txt")));
}

TEST_F(FilesTest, ReadOnlyAttributeRefusesWritesAndDeletion) {
    Write("ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesW(S(L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(S(L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
              FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(fs::status(P("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(Open(S(L"ro.txt"), GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(S(L"ro.txt").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE reader = Open(S(L"ro.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    ASSERT_TRUE(SetFileAttributesW(S(L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(S(L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileW(S(L"ro.txt").c_str()));
}

TEST_F(FilesTest, AttributeDataCarriesSizeTimesAndKind) {
    Write("sized.txt", std::string(5000, 'x'));
    fs::create_directories(P("folder"));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(S(L"sized.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5000u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Written just now: well after 2020-01-01 (132223104000000000 in 100 ns since 1601).
    ULONGLONG written =
        (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(written, 132223104000000000ULL);
    ASSERT_TRUE(GetFileAttributesExW(S(L"FOLDER").c_str(), GetFileExInfoStandard, &data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(PathIsDirectoryW(S(L"folder").c_str()));
    EXPECT_FALSE(PathIsDirectoryW(S(L"sized.txt").c_str()));
    EXPECT_TRUE(PathFileExistsW(S(L"Sized.TXT").c_str()));
    EXPECT_FALSE(PathFileExistsW(S(L"none").c_str()));
    EXPECT_TRUE(PathFileExistsA("S:\\sized.txt"));
}

std::set<std::wstring> Listing(const std::wstring& pattern, DWORD* error) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    do {
        names.insert(data.cFileName);
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    FindClose(find);
    return names;
}

TEST_F(FilesTest, FindFirstFileMatchesWildcardsWithoutCase) {
    fs::create_directories(P("list/sub"));
    Write("list/a.txt", "1");
    Write("list/B.TXT", "22");
    Write("list/c.log", "333");
    Write("list/noext", "");
    struct Case {
        const wchar_t* pattern;
        std::set<std::wstring> names;
        DWORD error;
    } cases[] = {
        {L"*.txt", {L"a.txt", L"B.TXT"}, ERROR_NO_MORE_FILES},
        {L"?.LOG", {L"c.log"}, ERROR_NO_MORE_FILES},
        {L"*", {L".", L"..", L"a.txt", L"B.TXT", L"c.log", L"noext", L"sub"}, ERROR_NO_MORE_FILES},
        {L"*.*",
         {L".", L"..", L"a.txt", L"B.TXT", L"c.log", L"noext", L"sub"},
         ERROR_NO_MORE_FILES},
        {L"b.txt", {L"B.TXT"}, ERROR_NO_MORE_FILES},
        {L"*b*", {L"B.TXT", L"sub"}, ERROR_NO_MORE_FILES},
        {L"nothing*", {}, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(Listing(S(L"LIST\\") + c.pattern, &error), c.names) << win32::ToUtf8(c.pattern);
        EXPECT_EQ(error, c.error) << win32::ToUtf8(c.pattern);
    }
    DWORD error = 0;
    EXPECT_TRUE(Listing(S(L"missing\\*"), &error).empty());
    EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(S(L"list\\c.log").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
    find = FindFirstFileW(S(L"list\\sub").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
}

TEST_F(FilesTest, MoveReplacesOnlyWhenAskedAndChangesCase) {
    Write("from.txt", "new");
    Write("to.txt", "old");
    EXPECT_FALSE(MoveFileExW(S(L"from.txt").c_str(), S(L"to.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(
        MoveFileExW(S(L"from.txt").c_str(), S(L"to.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testsupport::ReadFileBytes(P("to.txt")), "new");
    EXPECT_FALSE(fs::exists(P("from.txt")));

    // Written through, over a file of another folder.
    Write("through.txt", "through");
    fs::create_directories(P("sub"));
    Write("sub/to.txt", "old");
    ASSERT_TRUE(MoveFileExW(S(L"through.txt").c_str(), S(L"sub\\to.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(testsupport::ReadFileBytes(P("sub/to.txt")), "through");
    EXPECT_FALSE(fs::exists(P("through.txt")));

    ASSERT_TRUE(MoveFileW(S(L"to.txt").c_str(), S(L"To.TXT").c_str()));
    EXPECT_TRUE(fs::exists(P("To.TXT")));
    EXPECT_FALSE(fs::exists(P("to.txt")));

    // Scheduled for the next start: reported done, nothing moves now.
    EXPECT_TRUE(MoveFileExW(S(L"To.TXT").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(fs::exists(P("To.TXT")));
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesWhenAllowed) {
    std::string other = "/dev/shm";
    struct stat here, there;
    if (stat(Scratch().c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    std::string otherFolder = testsupport::MakeTempFolder("/dev/shm/files-test-").substr(0);
    std::vector<win32::DriveEntry> drives = win32::Drives();
    drives.push_back({L'T', otherFolder, 6, std::nullopt, std::nullopt});
    win32::SetDrives(drives);
    Write("far.txt", "payload");
    EXPECT_FALSE(MoveFileExW(S(L"far.txt").c_str(), L"T:\\far.txt", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_TRUE(MoveFileExW(S(L"far.txt").c_str(), L"T:\\far.txt",
                            MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(testsupport::ReadFileBytes(otherFolder + "/far.txt"), "payload");
    EXPECT_FALSE(fs::exists(P("far.txt")));
    testsupport::RemoveTree(otherFolder);
}

TEST_F(FilesTest, CopyKeepsContentAndExecuteBit) {
    Write("tool.sh", "#!/bin/sh\n");
    fs::permissions(P("tool.sh"), fs::perms::owner_all | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(CopyFileW(S(L"tool.sh").c_str(), S(L"copy.sh").c_str(), TRUE));
    EXPECT_EQ(testsupport::ReadFileBytes(P("copy.sh")), "#!/bin/sh\n");
    EXPECT_NE(fs::status(P("copy.sh")).permissions() & fs::perms::owner_exec, fs::perms::none);
    Write("other.txt", "replaced");
    EXPECT_TRUE(CopyFileW(S(L"other.txt").c_str(), S(L"copy.sh").c_str(), FALSE));
    EXPECT_EQ(testsupport::ReadFileBytes(P("copy.sh")), "replaced");
}

TEST_F(FilesTest, TemporaryNamesAreUniqueAndCreated) {
    std::set<std::wstring> names;
    for (int i = 0; i < 40; ++i) {
        WCHAR name[MAX_PATH];
        UINT unique = GetTempFileNameW(S(L"").c_str(), L"abcd", 0, name);
        ASSERT_NE(unique, 0u);
        std::wstring text = name;
        EXPECT_EQ(text.rfind(L"S:\\abc", 0), 0u) << win32::ToUtf8(text);
        EXPECT_EQ(text.substr(text.size() - 4), L".tmp");
        EXPECT_TRUE(PathFileExistsW(name));
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 40u);

    WCHAR name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(L"S:\\", L"pre", 0x1A, name), 0x1Au);
    EXPECT_STREQ(name, L"S:\\pre1A.tmp");
    EXPECT_FALSE(PathFileExistsW(name));
    EXPECT_EQ(GetTempFileNameW(S(L"nodir").c_str(), L"x", 0, name), 0u);

    WCHAR temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    std::wstring expected =
        L"C:\\Users\\" + win32::FromUtf8(UserName()) + L"\\AppData\\Local\\Temp\\";
    EXPECT_EQ(std::wstring(temp, length), expected);
    EXPECT_TRUE(PathIsDirectoryW(temp));
    EXPECT_EQ(GetTempPathW(3, temp), expected.size() + 1);  // too small: the size needed
}

TEST_F(FilesTest, CurrentFolderAndFullPaths) {
    std::string before = fs::current_path().string();
    fs::create_directories(P("Work/Deep"));
    ASSERT_TRUE(SetCurrentDirectoryW(S(L"work").c_str()));
    WCHAR buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    EXPECT_EQ(std::wstring(buffer, length), L"S:\\Work");
    EXPECT_TRUE(PathFileExistsW(L"Deep"));  // relative to the new current folder

    struct Case {
        const wchar_t* name;
        const wchar_t* full;
        const wchar_t* filePart;
    } cases[] = {
        {L"a\\..\\b.txt", L"S:\\Work\\b.txt", L"b.txt"},
        {L"..\\x", L"S:\\x", L"x"},
        {L"\\top\\f", L"S:\\top\\f", L"f"},
        {L"c:/Windows/./System32", L"C:\\Windows\\System32", L"System32"},
        {L"C:\\dir\\", L"C:\\dir\\", nullptr},
    };
    for (const Case& c : cases) {
        LPWSTR filePart = nullptr;
        length = GetFullPathNameW(c.name, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(std::wstring(buffer, length), c.full) << win32::ToUtf8(c.name);
        if (c.filePart) {
            ASSERT_NE(filePart, nullptr);
            EXPECT_STREQ(filePart, c.filePart);
        } else {
            EXPECT_EQ(filePart, nullptr);
        }
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(FilesTest, DrivesTheirTypesAndReportedSpace) {
    WCHAR buffer[64];
    DWORD length = GetLogicalDriveStringsW(64, buffer);
    EXPECT_EQ(std::wstring(buffer, length), std::wstring(L"C:\\\0D:\\\0S:\\\0Z:\\\0", 16));
    EXPECT_EQ(GetLogicalDriveStringsW(4, buffer), 17u);
    EXPECT_EQ(GetDriveTypeW(L"C:\\"), UINT(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeW(L"z:\\"), UINT(DRIVE_REMOTE));
    EXPECT_EQ(GetDriveTypeW(L"Q:\\"), UINT(DRIVE_NO_ROOT_DIR));

    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"S:\\", &available, &total, &free));
    EXPECT_EQ(total.QuadPart, 5000000u);
    EXPECT_EQ(free.QuadPart, 1234u);
    EXPECT_EQ(available.QuadPart, 1234u);
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_GE(total.QuadPart, free.QuadPart);

    length = GetSystemDirectoryW(buffer, 64);
    EXPECT_EQ(std::wstring(buffer, length), L"C:\\Windows\\System32");
    EXPECT_TRUE(PathIsDirectoryW(buffer));
    length = GetWindowsDirectoryW(buffer, 64);
    EXPECT_EQ(std::wstring(buffer, length), L"C:\\Windows");
}

TEST_F(FilesTest, RuntimeOpenFunctionsTakeWindowsPaths) {
    FILE* file = _wfopen(S(L"crt.txt").c_str(), L"wt");
    ASSERT_NE(file, nullptr);
    std::fputs("line", file);
    std::fclose(file);
    EXPECT_EQ(testsupport::ReadFileBytes(P("crt.txt")), "line");

    ASSERT_EQ(_wfopen_s(&file, S(L"CRT.TXT").c_str(), L"rb"), 0);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 4u);
    std::fclose(file);

    win32::SetSimulatedCodePages(936, 936);
    ASSERT_EQ(fopen_s(&file, "S:\\\xD6\xD0.txt", "w"), 0);  // "中" in code page 936
    std::fclose(file);
    EXPECT_TRUE(fs::exists(P("\xE4\xB8\xAD.txt")));
    EXPECT_NE(fopen_s(&file, "S:\\nodir\\x.txt", "r"), 0);
    EXPECT_EQ(file, nullptr);
    // A folder is not a file: Windows refuses to open one.
    fs::create_directory(P("folder"));
    EXPECT_EQ(_wfopen_s(&file, S(L"folder").c_str(), L"rb"), EACCES);
    EXPECT_EQ(file, nullptr);

    EXPECT_EQ(_wremove(S(L"crt.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(P("crt.txt")));
    EXPECT_NE(_wremove(S(L"crt.txt").c_str()), 0);
}

}  // namespace

namespace {

TEST_F(FilesTest, FinalPathFollowsLinksAndNamesTheDriveThatHoldsIt) {
    fs::create_directories(P("real/inner"));
    Write("real/Data.txt", "x");
    fs::create_symlink(P("real"), P("link"));
    // T: shows a folder inside S:; its names come back under T:, the
    // longest root that holds them, whatever drive opened them.
    std::vector<win32::DriveEntry> drives = win32::Drives();
    drives.push_back({L'T', P("real/inner"), 3, std::nullopt, std::nullopt});
    win32::SetDrives(drives);
    const struct {
        std::wstring opened;
        std::wstring final;
    } cases[] = {
        {S(L"link\\DATA.TXT"), L"\\\\?\\S:\\real\\Data.txt"},
        {S(L"REAL"), L"\\\\?\\S:\\real"},
        {S(L"link\\inner"), L"\\\\?\\T:\\"},
    };
    for (const auto& c : cases) {
        HANDLE handle = CreateFileW(c.opened.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << win32::ToUtf8(c.opened);
        const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
        EXPECT_EQ(c.final.size() + 1, needed);
        std::wstring buffer(needed, L'\0');
        EXPECT_EQ(c.final.size(), GetFinalPathNameByHandleW(handle, buffer.data(), needed, 0));
        EXPECT_EQ(c.final, buffer.c_str()) << win32::ToUtf8(c.opened);
        CloseHandle(handle);
    }
    EXPECT_EQ(0u, GetFinalPathNameByHandleW(nullptr, nullptr, 0, 0));
}

}  // namespace
