/*
 * Builds a sandbox in the test's scratch folder and runs the removal worker over an uninstall list
 * written there. SetUp makes the program and outside folders. It also creates the Uninstall and
 * Run keys under HKEY_LOCAL_MACHINE, so that Listing, AddUninstallKey and AddRunValue find them.
 * Listing walks the sandbox without following links and adds the subkeys of the Uninstall key and
 * the values of the Run key. A test compares that set before and after RunList.
 */
#include "removal_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "win32/standin.h"
#include "win32/text.h"

namespace {

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The names of the key's subkeys, or of its values.
std::vector<std::wstring> Names(const wchar_t* path, bool values) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    // A missing key gives an empty list.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The size is reset each round because the call replaces it with the name's length. A name
        // of 256 characters or more makes the call fail, which ends the list there.
        DWORD size = 256;
        const LSTATUS status =
            values ? RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    RegCloseKey(key);
    return names;
}

}  // namespace

void RemovalSandboxTest::SetUp() {
    StandinTest::SetUp();
    sandbox_ = Scratch() + "/sandbox";
    // create_directories also makes the sandbox folder above it.
    std::filesystem::create_directories(Program());
    std::filesystem::create_directories(Outside());
    HKEY key = nullptr;
    // Creating a key that exists just opens it, so SetUp works on a registry an earlier test left.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                    nullptr);
    RegCloseKey(key);
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegCloseKey(key);
}

std::wstring RemovalSandboxTest::ProgramWindows() const {
    // The trailing backslash lets callers append a file name directly, as RunList does.
    return win32::ToWindowsPath(Program()) + L"\\";
}

std::wstring RemovalSandboxTest::OutsideWindows() const {
    return win32::ToWindowsPath(Outside()) + L"\\";
}

void RemovalSandboxTest::MakeFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = sandbox_ + "/" + relative;
    // Parent folders are made first, so `relative` may name folders that do not exist yet.
    std::filesystem::create_directories(path.parent_path());
    testsupport::WriteFileBytes(path.string(), bytes);
}

void RemovalSandboxTest::MakeLink(const std::string& relative, const std::string& target) {
    // The link stores an absolute target inside the sandbox. symlink fails when the name exists or
    // its folder is missing.
    ASSERT_EQ(0, ::symlink((sandbox_ + "/" + target).c_str(), (sandbox_ + "/" + relative).c_str()));
}

bool RemovalSandboxTest::RunList(const std::wstring& text, RecordingObserver& observer) {
    // The text is written in code page 936, and always as the program folder's Unins.dat.
    testsupport::WriteFileBytes(Program() + "/Unins.dat", win32::Narrow(text, 936));
    return RunUninstall(ProgramWindows() + L"Unins.dat", observer);
}

std::set<std::string> RemovalSandboxTest::Listing() const {
    std::set<std::string> listing;
    auto options = std::filesystem::directory_options::none;
    for (auto it = std::filesystem::recursive_directory_iterator(sandbox_, options);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // Each path is stored relative to the sandbox, without the sandbox path and its slash.
        const std::string relative = it->path().string().substr(sandbox_.size() + 1);
        // The link test comes first because is_directory follows links. With the default options,
        // a link to a folder is listed as a link and not entered.
        if (it->is_symlink())
            listing.insert("l:" + relative);
        else if (it->is_directory())
            listing.insert("d:" + relative);
        else
            listing.insert(relative);
    }
    for (const auto& name : Names(kUninstallKey, false))
        listing.insert("key:" + win32::ToUtf8(name));
    for (const auto& name : Names(kRunKey, true)) listing.insert("run:" + win32::ToUtf8(name));
    return listing;
}

void RemovalSandboxTest::AddUninstallKey(const std::wstring& name) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kUninstallKey) + L"\\" + name;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    // sizeof counts the terminating NUL, so the stored string includes it.
    const wchar_t value[] = L"kedo";
    RegSetValueExW(key, L"Channel", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
    RegCloseKey(key);
}

void RemovalSandboxTest::AddRunValue(const std::wstring& name) {
    HKEY key = nullptr;
    // The Run key exists from SetUp, so opening it is enough.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_WRITE, &key));
    const wchar_t value[] = L"QvrsWork.exe";
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   sizeof(value));
    RegCloseKey(key);
}
