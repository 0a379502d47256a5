/*
 * Tests the registry functions backed by files under the fixture's root: seeded values, names
 * matched without case, typed values that survive re-reading from disk, enumeration order, the
 * 32-bit WOW6432Node view, keys marked refused, hive loading, and writes from several processes at
 * once. RegistryTest records every handle that Create and Open return and closes them all in
 * TearDown. TearDown also turns WOW64 simulation back on, so a test that changes it does not
 * affect later ones. GetString opens, reads and closes a key by itself, using the usual two-call
 * pattern: ask for the size first, then read.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/standin.h"
#include "win32/system.h"

// posix_spawn is passed this process's environment, so the helper processes see the same registry
// root variable.
extern char** environ;

namespace {

class RegistryTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        // Handles are closed before the base TearDown, while the registry root they refer to still
        // exists.
        for (HKEY key : opened_) RegCloseKey(key);
        win32::SetWow64Simulated(true);
        StandinTest::TearDown();
    }

    HKEY Create(HKEY root, const wchar_t* path, REGSAM sam = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        // The disposition pointer may be null. The optional path text in the failure message is
        // widened byte by byte, which is only readable for ASCII paths.
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &key, disposition),
                  ERROR_SUCCESS)
            << "creating " << std::string(path, path + wcslen(path));
        if (key) opened_.push_back(key);
        return key;
    }

    LSTATUS Open(HKEY root, const wchar_t* path, REGSAM sam, HKEY* key) {
        *key = nullptr;
        LSTATUS status = RegOpenKeyExW(root, path, 0, sam, key);
        if (*key) opened_.push_back(*key);
        return status;
    }

    static void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
        // The byte count includes the terminating NUL: a 6-character string is stored as 7 × 2 =
        // 14 bytes.
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }

    // Reads a REG_SZ value the two-step way program code does; "<error N>" on failure.
    static std::wstring GetString(HKEY root, const wchar_t* path, const wchar_t* name,
                                  REGSAM sam = KEY_READ) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(root, path, 0, sam, &key);
        if (status != ERROR_SUCCESS) return L"<error " + std::to_wstring(status) + L">";
        DWORD type = 0, size = 0;
        // The first query passes a null buffer and only learns the size in bytes. For "22", stored
        // with its NUL, size is 6, so text gets 3 WCHARs.
        status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        std::wstring text(size / sizeof(WCHAR), L'\0');
        if (status == ERROR_SUCCESS) {
            status = RegQueryValueExW(key, name, nullptr, &type,
                                      reinterpret_cast<BYTE*>(text.data()), &size);
        }
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return L"<error " + std::to_wstring(status) + L">";
        // Only one trailing NUL is dropped, so "22" comes back as "22". Data stored without a
        // terminator is kept whole.
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }

private:
    std::vector<HKEY> opened_;
};

TEST_F(RegistryTest, NewRootIsSeeded) {
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language",
                        L"Default"),
              L"0804");
    const wchar_t* version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, version, L"ProductName", KEY_READ | KEY_WOW64_64KEY),
              L"Windows 10 Pro");
    EXPECT_EQ(
        GetString(HKEY_LOCAL_MACHINE, version, L"CurrentBuildNumber", KEY_READ | KEY_WOW64_64KEY),
        L"19045");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, version, L"CurrentVersion", KEY_READ | KEY_WOW64_64KEY),
              L"6.3");
}

TEST_F(RegistryTest, CreateSetQueryDeleteWithoutCase) {
    DWORD disposition = 0;
    HKEY key =
        Create(HKEY_CURRENT_USER, L"Software\\Folioka\\Settings", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The same path with different letter case opens the key created above, as the disposition
    // shows.
    Create(HKEY_CURRENT_USER, L"SOFTWARE\\folioka\\SETTINGS", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    SetString(key, L"Name", L"\u4e2d\u6587 text");
    DWORD number = 0x12345678;
    ULONGLONG big = 0x1122334455667788ull;
    const BYTE blob[] = {0, 1, 0xFE, 0xFF, 0x25};
    const WCHAR multi[] = L"one\0two\0";
    ASSERT_EQ(RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Big", 0, REG_QWORD, reinterpret_cast<BYTE*>(&big), 8),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                             sizeof multi),
              ERROR_SUCCESS);
    // A null value name sets the key's default value, which is read back below with the empty
    // name. The 7 WCHARs are "%TEMP%" plus its NUL.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(L"%TEMP%"), 7 * sizeof(WCHAR)),
              ERROR_SUCCESS);

    // Switch roots and back: everything must come from the file, not the cache.
    std::string other = testsupport::MakeTempFolder("standin-other-");
    // Selecting another root and then the original one again means the reads below must come from
    // the stored files, not from anything held in memory.
    win32::UseStandinRoot(other);
    win32::UseStandinRoot(Root());
    testsupport::RemoveTree(other);

    HKEY reopened = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, L"software\\FOLIOKA\\settings", KEY_READ, &reopened),
              ERROR_SUCCESS);
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    auto bytesOf = [](const void* data, size_t size) {
        const BYTE* begin = static_cast<const BYTE*>(data);
        return std::vector<BYTE>(begin, begin + size);
    };
    std::wstring name = L"\u4e2d\u6587 text";
    const Case cases[] = {
        {L"NAME", REG_SZ, bytesOf(name.c_str(), (name.size() + 1) * sizeof(WCHAR))},
        {L"number", REG_DWORD, bytesOf(&number, 4)},
        {L"big", REG_QWORD, bytesOf(&big, 8)},
        {L"blob", REG_BINARY, bytesOf(blob, sizeof blob)},
        {L"multi", REG_MULTI_SZ, bytesOf(multi, sizeof multi)},
        {L"", REG_EXPAND_SZ, bytesOf(L"%TEMP%", 7 * sizeof(WCHAR))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExW(reopened, c.name, nullptr, &type, nullptr, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.bytes.size());
        // The buffer has 8 extra bytes filled with 0xCC, so only the first size bytes are
        // compared. The rest is spare room.
        std::vector<BYTE> data(size + 8, 0xCC);
        // One byte too few must give ERROR_MORE_DATA and report the full size. For example, a
        // DWORD value gives small = 3, and the call reports 4.
        DWORD small = size - 1;
        EXPECT_EQ(RegQueryValueExW(reopened, c.name, nullptr, &type, data.data(), &small),
                  ERROR_MORE_DATA);
        EXPECT_EQ(small, size);
        DWORD room = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(reopened, c.name, nullptr, &type, data.data(), &room),
                  ERROR_SUCCESS);
        EXPECT_EQ(room, size);
        EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + size), c.bytes);
    }

    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(reopened, L"Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // Deleting by a differently cased name removes the value, so the second delete with the
    // original case finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, L"NUMBER"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, L"Number"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(reopened, L"Number", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    // A key with subkeys needs the recursive delete; handles to it then fail.
    Create(HKEY_CURRENT_USER, L"Software\\Folioka\\Settings\\Deep\\Deeper");
    // A plain key delete refuses a key that has subkeys (Deep\Deeper here). SHDeleteKeyW removes
    // the whole tree below Software\Folioka.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Folioka\\Settings"),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Folioka\\Nope"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"software\\folioka"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Folioka", KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // The handle opened before the delete stays open, but it now answers every query with
    // ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueExW(reopened, L"Name", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    // Closing a predefined root is accepted. A value that was never returned as a handle is
    // rejected.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x7777)), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumeratesKeysSortedAndValuesInOrder) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Enum");
    // Subkeys are created in the order beta, Alpha, gamma. Enumeration must list them sorted
    // without case, while values keep the order they were written in.
    for (const wchar_t* sub : {L"beta", L"Alpha", L"gamma"}) {
        Create(key, sub);
    }
    SetString(key, L"z", L"1");
    SetString(key, L"a", L"22");

    std::vector<std::wstring> keys;
    WCHAR name[16];
    for (DWORD i = 0;; ++i) {
        // length is an in/out count of WCHARs, so it is reset before every call. On success it
        // returns the name's length without the terminator.
        DWORD length = 16;
        LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(length, wcslen(name));
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));
    DWORD tooShort = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &tooShort, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    DWORD length = 16, type = 0, size = 2;
    BYTE data[64];
    // Index 1 is "a", the second value written. Its data "22" with NUL needs 3 WCHARs, that is 6
    // bytes, so a 2-byte buffer gives ERROR_MORE_DATA and size 6.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3 * sizeof(WCHAR));
    length = 16;
    size = sizeof data;
    ASSERT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"a");
    EXPECT_EQ(std::wstring(reinterpret_cast<WCHAR*>(data)), L"22");
    length = 16;
    // There are only two values, so index 2 is past the end.
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, ThirtyTwoBitViewLivesInWow6432Node) {
    struct Case {
        bool wow64;
        REGSAM writeView;
        const wchar_t* nativeSeen;      // the value at HKLM\SOFTWARE\Folioka in the 64-bit view
        const wchar_t* redirectedSeen;  // at HKLM\SOFTWARE\WOW6432Node\Folioka
    };
    // With simulation on, creating without a view flag or with KEY_WOW64_32KEY writes under
    // WOW6432Node, and only KEY_WOW64_64KEY reaches the native key. With simulation off, every
    // flag writes to the native key. An error string in a row means the value was not found at
    // that path.
    const Case cases[] = {
        {true, 0, L"<error 2>", L"v"},
        {true, KEY_WOW64_32KEY, L"<error 2>", L"v"},
        {true, KEY_WOW64_64KEY, L"v", L"<error 2>"},
        {false, 0, L"v", L"<error 2>"},
        {false, KEY_WOW64_32KEY, L"v", L"<error 2>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wow64 << " " << c.writeView);
        win32::SetWow64Simulated(c.wow64);
        HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka", KEY_ALL_ACCESS | c.writeView);
        SetString(key, L"Where", L"v");
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"software\\folioka", L"Where",
                            KEY_READ | KEY_WOW64_64KEY),
                  c.nativeSeen);
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Folioka", L"Where",
                            KEY_READ | KEY_WOW64_64KEY),
                  c.redirectedSeen);
        // The view chosen at opening carries over to keys opened below the handle.
        HKEY child = Create(key, L"Child");
        SetString(child, L"Where", L"c");
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka\\Child", L"Where",
                            KEY_READ | c.writeView),
                  L"c");
        HKEY view64 = nullptr;
        ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_ALL_ACCESS | KEY_WOW64_64KEY, &view64),
                  ERROR_SUCCESS);
        // The key is removed through the 64-bit view, from wherever this row wrote it, so the next
        // row starts with neither key present.
        EXPECT_EQ(
            SHDeleteKeyW(view64, c.nativeSeen[0] == L'v' ? L"Folioka" : L"WOW6432Node\\Folioka"),
            ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, RefusedKeysDenyOpenCreateAndCreateBelow) {
    Create(HKEY_CURRENT_USER, L"Software\\Locked");
    // Both marks use 0 for the third argument. The HKLM mark is set while simulation is on, and it
    // covers only SOFTWARE\Folioka in the 32-bit view.
    win32::SetRegistryKeyRefused(HKEY_CURRENT_USER, L"Software\\Locked", 0, true);
    win32::SetRegistryKeyRefused(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka", 0, true);

    struct Case {
        HKEY root;
        const wchar_t* path;
        bool create;
        LSTATUS expected;
    };
    const Case cases[] = {
        {HKEY_CURRENT_USER, L"Software\\Locked", false, ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, L"software\\LOCKED", true, ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, L"Software\\Locked\\Sub", true, ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, L"Software\\Locked\\Sub\\More", true, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka", true, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka\\Sub", true, ERROR_ACCESS_DENIED},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Folioka", false, ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, L"Software\\Open", true, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.path) + (c.create ? L" create" : L" open"));
        HKEY key = nullptr;
        LSTATUS status = c.create ? RegCreateKeyExW(c.root, c.path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                    nullptr, &key, nullptr)
                                  : RegOpenKeyExW(c.root, c.path, 0, KEY_READ, &key);
        EXPECT_EQ(status, c.expected);
        if (key) RegCloseKey(key);
    }
    HKEY key = nullptr;
    // The mark is on the 32-bit view only; the native key is another key.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    // The same name opened through the 64-bit view is not refused, so the mark belongs to the
    // 32-bit view only.
    HKEY native = Create(key, L"Folioka");
    EXPECT_NE(native, nullptr);

    // Clearing the mark makes the HKCU key open again with its contents still there.
    win32::SetRegistryKeyRefused(HKEY_CURRENT_USER, L"Software\\Locked", 0, false);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Locked", KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, LoadsAndUnloadsHives) {
    std::wstring hive = win32::ToWindowsPath(Scratch() + "/user.hive");
    // The hive file does not exist yet, and loading creates it. A second load under the same name
    // in another case already exists. Loading under HKEY_CURRENT_USER is rejected.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"Folioka", hive.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"folioka", hive.c_str()), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(RegLoadKeyW(HKEY_CURRENT_USER, L"Other", hive.c_str()), ERROR_INVALID_PARAMETER);
    {
        HKEY key = Create(HKEY_USERS, L"Folioka\\Software\\App");
        SetString(key, L"Kept", L"in hive");
    }
    WCHAR name[32];
    DWORD length = 32;
    bool listed = false;
    // The comma expression resets length to 32 after each entry, because RegEnumKeyExW overwrites
    // it with the name's length.
    for (DWORD i = 0; RegEnumKeyExW(HKEY_USERS, i, name, &length, nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS;
         ++i, length = 32) {
        listed = listed || std::wstring(name) == L"Folioka";
    }
    EXPECT_TRUE(listed);

    // Unload matches the mount name without case. A second unload has nothing to remove, and keys
    // under the old mount are then not found.
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, L"FOLIOKA"), ERROR_SUCCESS);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"Folioka"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetString(HKEY_USERS, L"Folioka\\Software\\App", L"Kept"), L"<error 2>");

    // The same file mounted elsewhere brings its keys along.
    ASSERT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, L"Mounted", hive.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"mounted\\software\\app", L"KEPT"), L"in hive");
    // The key where a hive is mounted cannot be deleted as a tree. It must be unloaded instead.
    EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Mounted"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_LOCAL_MACHINE, L"Mounted"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ProcessesWritingOneKeyAtOnceLoseNothing) {
    const int kWrites = 150;
    const char* prefixes[] = {"first", "second"};
    std::vector<pid_t> children;
    std::string helper = testsupport::HelperPath("registry_writer");
    for (const char* prefix : prefixes) {
        std::string count = std::to_string(kWrites);
        // argv for the helper: program path, a value-name prefix and a write count. The array is
        // terminated with nullptr, as posix_spawn requires.
        char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(prefix), count.data(),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
    }
    // This process writes too, from the same key, while the helpers run.
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Shared");
    for (int i = 0; i < kWrites; ++i) {
        SetString(key, (L"local" + std::to_wstring(i)).c_str(), L"x");
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // After both helpers have exited with status 0, all 3 × 150 names must be present. A value
    // written at the same time as another process's write must not have been lost.
    for (const wchar_t* prefix : {L"first", L"second", L"local"}) {
        for (int i = 0; i < kWrites; ++i) {
            std::wstring name = prefix + std::to_wstring(i);
            DWORD size = 0;
            ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size),
                      ERROR_SUCCESS)
                << std::string(name.begin(), name.end());
        }
    }
}

}  // namespace
