// User and computer names, COM start-up counts and privilege requests.
#include <windows.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace {

// Looks up the real user's name in the password database. It returns "" when there is no entry,
// which the caller's assertion treats as a failure.
std::string PosixUser() {
    struct passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

TEST(SystemTest, UserNameSizeRules) {
    const std::wstring user = win32::FromUtf8(PosixUser());
    ASSERT_FALSE(user.empty());
    // The needed size counts the terminating null, so a five-character name needs 6.
    const DWORD needed = DWORD(user.size() + 1);

    struct Case {
        DWORD size;
        bool ok;
    };
    // Zero and one short must fail, the exact size must succeed, and UNLEN + 1 leaves ample room.
    for (const Case& c :
         {Case{0, false}, Case{needed - 1, false}, Case{needed, true}, Case{UNLEN + 1, true}}) {
        SCOPED_TRACE(c.size);
        // The buffer is one wider than the size passed and filled with '#'. A failing call that
        // writes anything shows up at buffer[0].
        std::vector<WCHAR> buffer(c.size + 1, L'#');
        DWORD size = c.size;
        SetLastError(0);
        EXPECT_EQ(GetUserNameW(buffer.data(), &size), c.ok ? TRUE : FALSE);
        // On success and on failure alike, the size comes back as the needed count including the
        // null.
        EXPECT_EQ(size, needed);
        if (c.ok) {
            EXPECT_EQ(std::wstring(buffer.data()), user);
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(buffer[0], L'#');
        }
    }

    char narrow[UNLEN + 1];
    DWORD size = sizeof narrow;
    ASSERT_TRUE(GetUserNameA(narrow, &size));
    EXPECT_EQ(std::string(narrow), win32::Narrow(user));
    // The narrow size also includes the null: a five-byte narrowed name reports 6.
    EXPECT_EQ(size, win32::Narrow(user).size() + 1);
}

TEST(SystemTest, ComputerNameIsTheUpperCaseHostLabel) {
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, HOST_NAME_MAX), 0);
    std::wstring expected = win32::FromUtf8(host);
    // The name is cut at the first dot and to MAX_COMPUTERNAME_LENGTH. With no dot, find returns
    // npos, so min picks the limit. For example, "node7.lan" becomes "NODE7".
    expected = expected.substr(0, std::min<size_t>(expected.find(L'.'), MAX_COMPUTERNAME_LENGTH));
    for (auto& c : expected) c = towupper(c);

    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::wstring(name), expected);
    // On success the size excludes the null. On failure it reports the length plus the null.
    EXPECT_EQ(size, expected.size());

    size = DWORD(expected.size());  // no room for the null
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, expected.size() + 1);
}

TEST(SystemTest, ComInitializationIsCountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A repeat in the same apartment mode returns S_FALSE and raises the count to two. The
    // RPC_E_CHANGED_MODE call adds nothing: the two uninitializations at 517 and 520 drop the
    // count to zero, and the fresh S_OK at 521 shows that.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    // Each thread has its own count and mode, so the other thread gets S_OK for a multithreaded
    // start.
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // one still outstanding
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // all undone: fresh start
    CoUninitialize();
}

TEST(SystemTest, PrivilegeRequestsAreRecordedAndSucceed) {
    // The log is cleared so that the comparison below sees only this test's calls.
    win32::ClearRecordedPrivilegeRequests();
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));

    // TOKEN_PRIVILEGES holds one LUID_AND_ATTRIBUTES, so one extra entry makes room for
    // PrivilegeCount = 2.
    std::vector<BYTE> storage(sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES));
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(storage.data());
    privileges->PrivilegeCount = 2;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges->Privileges[0].Luid));
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges->Privileges[1].Luid));
    EXPECT_NE(privileges->Privileges[0].Luid.LowPart, privileges->Privileges[1].Luid.LowPart);
    privileges->Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    privileges->Privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    // The error is set beforehand to show that the successful adjust itself sets ERROR_SUCCESS.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    LUID unknown;
    SetLastError(0);
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &unknown));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_PRIVILEGE));
    EXPECT_TRUE(CloseHandle(token));
    SetLastError(0);
    // The token was just closed, so the adjust fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    struct Expected {
        const char* call;
        std::wstring privilege;
        DWORD attributes;
    };
    // OpenProcessToken records its access mask in the attributes field. Each adjusted privilege is
    // logged as its own entry, and the failing unknown lookup is logged too. The adjust on the
    // closed token adds no entry, since six entries are expected.
    const Expected expected[] = {
        {"OpenProcessToken", L"", TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY},
        {"LookupPrivilegeValueW", L"SeBackupPrivilege", 0},
        {"LookupPrivilegeValueW", L"SeRestorePrivilege", 0},
        {"AdjustTokenPrivileges", L"SeBackupPrivilege", SE_PRIVILEGE_ENABLED},
        {"AdjustTokenPrivileges", L"SeRestorePrivilege", SE_PRIVILEGE_ENABLED},
        {"LookupPrivilegeValueW", L"SeNoSuchPrivilege", 0},
    };
    auto recorded = win32::RecordedPrivilegeRequests();
    ASSERT_EQ(recorded.size(), std::size(expected));
    for (size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i].call, expected[i].call);
        EXPECT_EQ(recorded[i].privilege, expected[i].privilege);
        EXPECT_EQ(recorded[i].attributes, expected[i].attributes);
    }
}

}  // namespace
