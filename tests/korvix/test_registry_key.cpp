/*
 * Checks RegistryKey, which opens or creates a key under a root according to a flag word. Helpers
 * make keys and string values and probe for keys through the raw registry calls, so what
 * RegistryKey reports can be compared with what is really there. The tests cover failed opens and
 * their last-error codes, the created flag, the access mask derived from the flags and the
 * simulated WOW64 state, the 32-bit view, QueryString on values of many lengths, Close, and
 * refused keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "registry_key.h"
#include "standin_fixture.h"

namespace {

using Korvix::RegistryKey;

class RegistryKeyTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // The simulated WOW64 state is saved here and restored in TearDown, since several tests
        // change it and it would otherwise carry into later tests.
        wow64_ = win32::IsWow64Simulated();
    }
    void TearDown() override {
        win32::SetWow64Simulated(wow64_);
        StandinTest::TearDown();
    }

    // Any open failure counts as missing. The view argument adds a view flag such as
    // KEY_WOW64_64KEY, so a key can be looked for in one view only.
    static bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view = 0) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
            return false;
        }
        ::RegCloseKey(key);
        return true;
    }

    // Opens the key if it is present and creates it otherwise. A failed ASSERT in this void helper
    // returns only from the helper, and the calling test carries on.
    static void CreateKey(HKEY root, const std::wstring& subKey) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    static void SetString(HKEY root, const std::wstring& subKey, const std::wstring& name,
                          const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: "text" gives (4 + 1) × 2 = 10 bytes.
        ASSERT_EQ(::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

private:
    bool wow64_ = true;
};

const std::wstring kKey = L"Software\\Folioka\\KorvixTest";

TEST_F(RegistryKeyTest, ReadingAMissingKeyFailsAndCreatesNothing) {
    RegistryKey key(HKEY_CURRENT_USER, kKey);
    // Without the create flag, a missing key is an error reported through GetLastError and is not
    // made on demand.
    EXPECT_FALSE(key.Open(RegistryKey::kRead));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key.GetHandle(), nullptr);
    EXPECT_FALSE(key.WasCreated());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
    std::wstring value = L"untouched";
    // A key that failed to open cannot be queried.
    EXPECT_FALSE(key.QueryString(L"x", value));
}

TEST_F(RegistryKeyTest, CreateFlagMakesTheKeyOnlyWhenMissing) {
    RegistryKey created(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(created.Open(RegistryKey::kRead | RegistryKey::kWrite | RegistryKey::kCreate));
    // WasCreated reports whether this Open made the key. The second object opens the same key,
    // which now exists, and gets false.
    EXPECT_TRUE(created.WasCreated());
    EXPECT_NE(created.GetHandle(), nullptr);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKey));

    RegistryKey existing(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(existing.Open(7));
    EXPECT_FALSE(existing.WasCreated());
}

TEST_F(RegistryKeyTest, MissingRootOrEmptyPathFails) {
    RegistryKey noPath(HKEY_CURRENT_USER, L"");
    // An empty path fails and leaves no handle, so queries fail too.
    EXPECT_FALSE(noPath.Open(7));
    EXPECT_EQ(noPath.GetHandle(), nullptr);
    std::wstring value;
    EXPECT_FALSE(noPath.QueryString(L"x", value));

    RegistryKey noRoot(nullptr, kKey);
    // A null root fails as well, and nothing is created under HKEY_CURRENT_USER in its place.
    EXPECT_FALSE(noRoot.Open(7));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
}

TEST_F(RegistryKeyTest, AccessMaskFollowsTheFlags) {
    struct Case {
        DWORD flags;
        bool wow64;
        REGSAM access;
    };
    // Each row holds flags, the simulated WOW64 state and the expected mask. The row for 3 is the
    // masks of 1 and 2 combined: 0x20019 | 0x20006 = 0x2001F. The 0x200 bit appears only when the
    // 0x100 flag is set and WOW64 is simulated; 0x101 without WOW64, or 1 with it, give the plain
    // mask.
    const Case cases[] = {
        {1, false, 0x20019},
        {2, false, 0x20006},
        {3, false, 0x2001F},
        {0x101, false, 0x20019},
        {0x101, true, 0x20019 | 0x200},
        {0x103, true, 0x2001F | 0x200},
        {1, true, 0x20019},
    };
    // Every row opens this existing key, so no row depends on a create.
    CreateKey(HKEY_CURRENT_USER, kKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags << " wow64 " << c.wow64);
        win32::SetWow64Simulated(c.wow64);
        RegistryKey key(HKEY_CURRENT_USER, kKey);
        ASSERT_TRUE(key.Open(c.flags));
        EXPECT_EQ(key.GetAccess(), c.access);
    }
}

TEST_F(RegistryKeyTest, Wow64FlagOpensThe32BitView) {
    win32::SetWow64Simulated(true);
    const std::wstring path = L"SOFTWARE\\Folioka\\ViewTest";
    RegistryKey key(HKEY_LOCAL_MACHINE, path);
    ASSERT_TRUE(key.Open(RegistryKey::kRead | RegistryKey::kWrite | RegistryKey::kCreate |
                         RegistryKey::kWow64_32));
    // Looking through the 64-bit view shows where the key really went: under WOW6432Node, and not
    // at the plain path.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Folioka\\ViewTest",
                          KEY_WOW64_64KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
}

TEST_F(RegistryKeyTest, QueryStringReadsValuesOfAnyLength) {
    // 259 characters and the terminator fill the first buffer exactly;
    // longer values need the second read.
    const size_t lengths[] = {0, 5, 259, 260, 300, 5000};
    for (size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        std::wstring expected;
        // Letters cycle from a to z, so a dropped or shifted character changes the value.
        for (size_t i = 0; i < length; ++i) expected += static_cast<WCHAR>(L'a' + i % 26);
        // For lengths above 1 the middle character is non-ASCII, so wide characters must survive
        // the read.
        if (length > 1) expected[length / 2] = L'\x4E2D';  // a CJK character
        SetString(HKEY_CURRENT_USER, kKey, L"Value", expected);

        RegistryKey key(HKEY_CURRENT_USER, kKey);
        ASSERT_TRUE(key.Open(RegistryKey::kRead));
        // Pre-filled, so a read that leaves old content behind is caught, for the empty value as
        // well.
        std::wstring value = L"stale";
        ASSERT_TRUE(key.QueryString(L"Value", value));
        EXPECT_EQ(value, expected);
    }
    RegistryKey key(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(key.Open(RegistryKey::kRead));
    std::wstring value;
    // A value name that does not exist fails.
    EXPECT_FALSE(key.QueryString(L"Missing", value));
}

TEST_F(RegistryKeyTest, CloseReleasesKeyAndPath) {
    SetString(HKEY_CURRENT_USER, kKey, L"Value", L"text");
    RegistryKey key(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(key.Open(RegistryKey::kRead));
    // Close drops both the handle and the stored path, so the following query fails for want of a
    // handle.
    key.Close();
    EXPECT_EQ(key.GetHandle(), nullptr);
    EXPECT_TRUE(key.GetSubKey().empty());
    std::wstring value;
    EXPECT_FALSE(key.QueryString(L"Value", value));
    EXPECT_FALSE(key.Open(RegistryKey::kRead));  // no path any more
}

// A refused key stays refused: the open fails with ERROR_ACCESS_DENIED, the
// key is not created, and the refusal is still in force afterwards.
TEST_F(RegistryKeyTest, RefusedKeyFailsWithAccessDenied) {
    struct Case {
        const wchar_t* name;
        bool exists;
        DWORD flags;
    };
    const Case cases[] = {
        {L"ExistingRead", true, 1},
        {L"ExistingAll", true, 7},
        {L"MissingCreate", false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        const std::wstring path = kKey + L"\\" + c.name;
        if (c.exists) CreateKey(HKEY_CURRENT_USER, path);
        // For the existing cases the refusal is set only after the key has been made, so that
        // creation is not refused.
        win32::SetRegistryKeyRefused(HKEY_CURRENT_USER, path, 0, true);

        RegistryKey key(HKEY_CURRENT_USER, path);
        for (int round = 0; round < 2; ++round) {  // a second refusal behaves alike
            EXPECT_FALSE(key.Open(c.flags));
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(key.GetHandle(), nullptr);
        }
        HKEY direct = nullptr;
        // A direct call made outside RegistryKey gets the same error.
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &direct, nullptr),
                  ERROR_ACCESS_DENIED);  // still refused
        win32::SetRegistryKeyRefused(HKEY_CURRENT_USER, path, 0, false);
        // After the refusal is lifted, the key exists only where it existed beforehand, so neither
        // the refused opens nor the direct create made it.
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, path), c.exists);
    }
}

}  // namespace
