#include <sys/stat.h>

#include <windows.h>

#include <string>

#include "standin_fixture.h"

namespace {

// Returns only the permission bits. It returns 0xFFFFFFFF when stat fails, so a missing file never
// matches an expected mode.
unsigned ModeOf(const std::string& posixPath) {
    struct stat info {};
    if (::stat(posixPath.c_str(), &info) != 0) return 0xFFFFFFFFu;
    return info.st_mode & 0777;
}

// Only the owner-only string at revision 1 converts. The same string at another revision fails
// with ERROR_UNKNOWN_REVISION, and any other string, the empty one included, fails with
// ERROR_INVALID_PARAMETER.
TEST(SecurityDescriptorTest, OnlyTheOwnerOnlyStringIsUnderstood) {
    struct Case {
        const wchar_t* text;
        DWORD revision;
        DWORD error;  // ERROR_SUCCESS: converted
    } cases[] = {
        {L"D:P(A;;GA;;;OW)", SDDL_REVISION_1, ERROR_SUCCESS},
        {L"D:P(A;;GA;;;OW)", 2, ERROR_UNKNOWN_REVISION},
        {L"D:(A;;GA;;;WD)", SDDL_REVISION_1, ERROR_INVALID_PARAMETER},
        {L"", SDDL_REVISION_1, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ULONG size = 0;
        BOOL ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(c.text, c.revision,
                                                                       &descriptor, &size);
        EXPECT_EQ(ok != FALSE, c.error == ERROR_SUCCESS);
        // The last error is checked on success too: a successful conversion sets ERROR_SUCCESS.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(descriptor != nullptr, c.error == ERROR_SUCCESS);
        if (descriptor) {
            EXPECT_GT(size, 0u);
            // LocalFree returns nullptr once it has freed the block.
            EXPECT_EQ(LocalFree(descriptor), nullptr);
        }
    }
}

class OwnerOnlyFileTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // No size output is needed here, so nullptr is passed for it.
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;GA;;;OW)", SDDL_REVISION_1, &descriptor_, nullptr));
        security_.nLength = sizeof security_;
        security_.lpSecurityDescriptor = descriptor_;
    }
    void TearDown() override {
        LocalFree(descriptor_);
        StandinTest::TearDown();
    }
    // Opens a scratch file through its Windows path for writing, with no sharing. A null security
    // pointer asks for plain creation.
    HANDLE Create(const std::string& name, DWORD disposition, LPSECURITY_ATTRIBUTES security) {
        std::wstring path = win32::ToWindowsPath(Scratch() + "/" + name);
        return win32::CreateFileWithSecurity(path.c_str(), GENERIC_WRITE, 0, security, disposition,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES security_{};
};

TEST_F(OwnerOnlyFileTest, NewFilesAreOwnerOnlyAndExistingFilesKeepTheirMode) {
    // Each disposition that can create makes a new file with mode 0600 and leaves the last error
    // at ERROR_SUCCESS.
    for (DWORD disposition : {DWORD(CREATE_NEW), DWORD(CREATE_ALWAYS), DWORD(OPEN_ALWAYS)}) {
        std::string name = "new" + std::to_string(disposition);
        HANDLE file = Create(name, disposition, &security_);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        CloseHandle(file);
        EXPECT_EQ(ModeOf(Scratch() + "/" + name), 0600u);
    }

    testsupport::WriteFileBytes(Scratch() + "/shared", "data");
    ::chmod((Scratch() + "/shared").c_str(), 0644);
    // On an existing 0644 file, CREATE_NEW fails. CREATE_ALWAYS truncates the file and reports
    // ERROR_ALREADY_EXISTS, but keeps its mode.
    EXPECT_EQ(Create("shared", CREATE_NEW, &security_), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    HANDLE file = Create("shared", CREATE_ALWAYS, &security_);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(ModeOf(Scratch() + "/shared"), 0644u);
    EXPECT_EQ(testsupport::ReadFileBytes(Scratch() + "/shared"), "");

    // Without the descriptor, and in a missing folder, it is plain CreateFileW.
    file = Create("plain", CREATE_NEW, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // umask can only be read by setting it, so it is restored at once. With umask 022 the plain
    // file gets 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(Scratch() + "/plain"), 0666u & ~unsigned(mask));
    EXPECT_EQ(Create("missing/file", CREATE_NEW, &security_), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

}  // namespace
