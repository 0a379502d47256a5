// The scrambled settings file and its serialised, private access routines.
#include "scrambled_ini_file.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "debug_log.h"
#include "deploy_settings.h"

namespace ScrambledIniFile {
namespace {

constexpr DWORD kLockWaitMs = 60000;  // a holder never keeps the file this long
constexpr DWORD kValueChars = 1024;   // the read buffer: 1023 characters and a terminator
constexpr DWORD kChunkBytes = 65536;
constexpr int kNameAttempts = 64;

std::mutex g_observerLock;
std::function<void(const std::wstring&)> g_observer;

void NotifyObserver(const std::wstring& copyPath) {
    std::function<void(const std::wstring&)> observer;
    {
        std::lock_guard<std::mutex> guard(g_observerLock);
        observer = g_observer;
    }
    if (observer) observer(copyPath);
}

size_t KeyLength(const ScrambleKey& key) {
    size_t length = 1;
    while (length < key.size() && key[length] != 0) ++length;
    return length;
}

// Owner-only security attributes for the files an access creates.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;OW)", SDDL_REVISION_1,
                                                             &descriptor_, nullptr);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnlySecurity() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    LPSECURITY_ATTRIBUTES Get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Holds the settings file's named mutex for its scope.
class SettingsLock {
public:
    explicit SettingsLock(const std::wstring& settingsPath) {
        std::wstring name = SettingsFileMutexName(settingsPath);
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex_) return;
        DWORD wait = WaitForSingleObject(mutex_, kLockWaitMs);
        // An abandoned mutex is ours all the same: its holder ended mid-access,
        // and the file itself is always whole (writes replace it atomically).
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (!owned_) SetLastError(wait == WAIT_TIMEOUT ? DWORD(ERROR_TIMEOUT) : GetLastError());
    }
    ~SettingsLock() {
        if (owned_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool Owned() const { return owned_; }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

// A file this access created; deleted when the access ends.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile() {
        if (!path_.empty()) {
            DWORD error = GetLastError();
            DeleteFileW(path_.c_str());
            SetLastError(error);
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates a new, empty, owner-only file with a name of its own beside
    // `settingsPath`. The name carries the process, the thread and a counter,
    // and a name that is taken already is never reused.
    bool Create(const std::wstring& settingsPath, const wchar_t* suffix) {
        static std::atomic<unsigned> counter{0};
        size_t cut = settingsPath.find_last_of(L"\\/");
        std::wstring folder = cut == std::wstring::npos ? L"" : settingsPath.substr(0, cut + 1);
        std::wstring name = cut == std::wstring::npos ? settingsPath : settingsPath.substr(cut + 1);
        OwnerOnlySecurity security;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::wstring candidate =
                folder + win32::FormatW(L"~%s.%08X%08X%08X%s", name.c_str(), GetCurrentProcessId(),
                                        GetCurrentThreadId(), counter.fetch_add(1), suffix);
            HANDLE file =
                win32::CreateFileWithSecurity(candidate.c_str(), GENERIC_WRITE, 0, security.Get(),
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                path_ = candidate;
                return true;
            }
            if (GetLastError() != ERROR_FILE_EXISTS) return false;
        }
        return false;
    }
    const std::wstring& Path() const { return path_; }
    // The file is no longer ours to delete (it was renamed).
    void Release() { path_.clear(); }

private:
    std::wstring path_;
};

// The deployment key of an extension; null for extensions that take none.
const std::array<BYTE, 4>* DeploymentKeyFor(const std::wstring& extension) {
    const DeploySettings& settings = GetDeploySettings();
    if (_wcsicmp(extension.c_str(), L"map") == 0) return &settings.scrambleKeyMap;
    if (_wcsicmp(extension.c_str(), L"dpt") == 0) return &settings.scrambleKeyDpt;
    if (_wcsicmp(extension.c_str(), L"udl") == 0) return &settings.scrambleKeyUdl;
    return nullptr;
}

// The key of a settings file (see GetScrambleKey).
bool KeyForFile(const std::wstring& settingsPath, ScrambleKey& key) {
    key = {};
    std::wstring extension =
        settingsPath.size() > 3 ? settingsPath.substr(settingsPath.size() - 3) : settingsPath;
    return GetScrambleKey(extension, key);
}

bool FileMissing(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
}

// Appends the UTF-16 code units of one character to the hash.
void HashUnit(ULONGLONG& hash, unsigned unit) {
    for (int shift = 0; shift < 16; shift += 8) {
        hash ^= (unit >> shift) & 0xFF;
        hash *= 1099511628211ull;
    }
}

// One read under the lock: the plain copy filled from the settings file.
// False when the file is missing or cannot be unscrambled (last error set).
bool UnscrambleToCopy(const std::wstring& settingsPath, ScratchFile& copy) {
    if (FileMissing(settingsPath)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    ScrambleKey key{};
    if (!KeyForFile(settingsPath, key)) return false;
    if (!copy.Create(settingsPath, L".ini")) return false;
    if (!ScrambleFile(settingsPath, key, copy.Path())) return false;
    NotifyObserver(copy.Path());
    return true;
}

}  // namespace

std::wstring SettingsFileMutexName(const std::wstring& settingsPath) {
    std::wstring full = settingsPath;
    DWORD needed = GetFullPathNameW(settingsPath.c_str(), 0, nullptr, nullptr);
    if (needed > 0) {
        std::vector<WCHAR> buffer(needed + 1);
        DWORD length = GetFullPathNameW(settingsPath.c_str(), static_cast<DWORD>(buffer.size()),
                                        buffer.data(), nullptr);
        if (length > 0 && length < buffer.size()) full.assign(buffer.data(), length);
    }
    ULONGLONG hash = 14695981039346656037ull;
    for (wchar_t c : full) {
        if (c == L'/') c = L'\\';
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        auto code = static_cast<unsigned>(c);
        if (code >= 0x10000) {
            code -= 0x10000;
            HashUnit(hash, 0xD800 + (code >> 10));
            HashUnit(hash, 0xDC00 + (code & 0x3FF));
        } else {
            HashUnit(hash, code);
        }
    }
    return win32::FormatW(L"Global\\QVRSWorkConfigKD_%016I64X", hash);
}

bool GetScrambleKey(const std::wstring& extension, ScrambleKey& key) {
    const std::array<BYTE, 4>* source = DeploymentKeyFor(extension);
    if (!source) return true;
    for (BYTE byte : *source) {
        if (byte == 0) {
            SetLastError(ERROR_BAD_CONFIGURATION);
            return false;
        }
    }
    for (size_t i = 0; i < source->size(); ++i) key[i] = (*source)[i];
    return true;
}

bool ScrambleFile(const std::wstring& inputPath, const ScrambleKey& key,
                  const std::wstring& outputPath) {
    HANDLE input = CreateFileW(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DebugLogA("cannot open in-file.\r\n");
        SetLastError(error);
        return false;
    }
    OwnerOnlySecurity security;
    HANDLE output =
        win32::CreateFileWithSecurity(outputPath.c_str(), GENERIC_WRITE, 0, security.Get(),
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(input);
        DebugLogA("cannot open or create out-file.\r\n");
        SetLastError(error);
        return false;
    }
    const size_t period = KeyLength(key) + 1;
    std::vector<BYTE> buffer(kChunkBytes);
    ULONGLONG position = 0;
    bool ok = true;
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(input, buffer.data(), kChunkBytes, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        for (DWORD i = 0; i < got; ++i, ++position) {
            size_t step = static_cast<size_t>(position % period);
            buffer[i] ^= key[step == period - 1 ? 0 : step];
        }
        DWORD written = 0;
        ok = WriteFile(output, buffer.data(), got, &written, nullptr) && written == got;
    }
    DWORD error = ok ? DWORD(ERROR_SUCCESS) : GetLastError();
    CloseHandle(input);
    CloseHandle(output);
    SetLastError(error);
    return ok;
}

ReadStatus TryReadConfigString(const std::wstring& section, const std::wstring& key,
                               const std::wstring& settingsPath, std::wstring& value) {
    value.clear();
    SettingsLock lock(settingsPath);
    if (!lock.Owned()) return ReadStatus::kFailed;
    ScratchFile copy;
    if (!UnscrambleToCopy(settingsPath, copy)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ReadStatus::kFileMissing
                                                      : ReadStatus::kFailed;
    }
    WCHAR buffer[kValueChars] = {};
    GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer, kValueChars,
                             copy.Path().c_str());
    value = buffer;
    SetLastError(ERROR_SUCCESS);
    return ReadStatus::kRead;
}

std::wstring ReadConfigString(const std::wstring& section, const std::wstring& key,
                              const std::wstring& settingsPath) {
    std::wstring value;
    TryReadConfigString(section, key, settingsPath, value);
    return value;
}

int ReadConfigInt(const std::wstring& section, const std::wstring& key,
                  const std::wstring& settingsPath) {
    SettingsLock lock(settingsPath);
    if (!lock.Owned()) return -1;
    ScratchFile copy;
    if (!UnscrambleToCopy(settingsPath, copy)) return -1;
    int value = static_cast<int>(
        GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, copy.Path().c_str()));
    SetLastError(ERROR_SUCCESS);
    return value;
}

bool WriteConfigString(const std::wstring& section, const std::wstring& key,
                       const std::wstring& value, const std::wstring& settingsPath) {
    ScrambleKey scrambleKey{};
    if (!KeyForFile(settingsPath, scrambleKey)) return false;
    SettingsLock lock(settingsPath);
    if (!lock.Owned()) return false;
    ScratchFile copy;
    if (FileMissing(settingsPath)) {
        if (!copy.Create(settingsPath, L".ini")) return false;  // a new file starts empty
    } else if (!copy.Create(settingsPath, L".ini") ||
               !ScrambleFile(settingsPath, scrambleKey, copy.Path())) {
        return false;
    }
    std::wstring oneLine;
    oneLine.reserve(value.size());
    for (wchar_t c : value) {
        if (c != L'\r' && c != L'\n') oneLine.push_back(c);
    }
    if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), oneLine.c_str(),
                                    copy.Path().c_str())) {
        return false;
    }
    NotifyObserver(copy.Path());
    ScratchFile replacement;
    if (!replacement.Create(settingsPath, L".new") ||
        !ScrambleFile(copy.Path(), scrambleKey, replacement.Path())) {
        return false;
    }
    if (!MoveFileExW(replacement.Path().c_str(), settingsPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    replacement.Release();
    SetLastError(ERROR_SUCCESS);
    return true;
}

void SetPlainCopyObserver(std::function<void(const std::wstring& copyPath)> observer) {
    std::lock_guard<std::mutex> guard(g_observerLock);
    g_observer = std::move(observer);
}

}  // namespace ScrambledIniFile
