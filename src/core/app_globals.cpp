/*
 * Gathers the program-wide state of one run: program folder, install channel, config file,
 * download and cache folders, a system description, statistics client, signed-in user copy and
 * download records. The constructor runs Init, whose order matters: the code-page flag comes
 * first, as later narrow path conversions follow it; the program folder comes before the config
 * path, the config path before any setting is read, and the channel before statistics, which sends
 * it. Text and record fields are guarded by m_lock and handed out as copies. Setup may replace the
 * program folder, the setting reader and the statistics client.
 */
#include "app_globals.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "debug_log.h"
#include "path_utils.h"
#include "registry_key.h"
#include "scrambled_ini_file.h"
#include "statistics_client.h"
#include "text_convert.h"

namespace {

// The program's uninstall entry under HKEY_LOCAL_MACHINE; ReadChannel reads its Channel value.
const WCHAR kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846";
const WCHAR kLanguageKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language";
// The name under HKEY_LOCAL_MACHINE where ReadProductName loads another system's software hive.
const WCHAR kLoadedHiveName[] = L"LoadSoftWare";
const char kStatisticsAppId[] = "QVRSWorkKD";
const char kDefaultChannel[] = "default";

bool FolderExists(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates every folder of the path up to its last backslash; the ANSI path
// follows the application code-page rule.
bool MakeFolderPath(const std::wstring& path) {
    // Empty narrow text means the conversion failed. MakeSureDirectoryPathExists stops at the last
    // backslash: "D:\a\b" makes only D:\a, while "D:\a\b\" makes b too.
    std::string narrow = WideToGbk(path);
    return !narrow.empty() && ::MakeSureDirectoryPathExists(narrow.c_str()) != FALSE;
}

// The temporary folder joined with "QvrsWorkCacheKD".
std::wstring DefaultCachePath() { return GetTempFolder() + L"QvrsWorkCacheKD"; }

std::wstring WithBackslash(std::wstring path) {
    // Empty text stays empty, so it never turns into a bare "\".
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

// Opens an HKEY_LOCAL_MACHINE key in the first view, else in the second.
HKEY OpenMachineKey(LPCWSTR subKey, REGSAM access, REGSAM firstView, REGSAM secondView) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, access | firstView, &key) == ERROR_SUCCESS) {
        return key;
    }
    key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, access | secondView, &key) ==
        ERROR_SUCCESS) {
        return key;
    }
    return nullptr;
}

// A string value into a buffer of `Chars` characters (the value with its
// terminator must fit); always terminated. False when it cannot be read.
template <size_t Chars>
bool QueryText(HKEY key, LPCWSTR name, WCHAR (&buffer)[Chars]) {
    DWORD type = 0;
    // The size is in bytes and comes back as the bytes stored; a value larger than the buffer
    // fails the query.
    DWORD size = DWORD(sizeof buffer);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        buffer[0] = 0;
        return false;
    }
    // Terminates after the stored characters whether or not the value held its own terminator.
    // Four characters stored as 8 bytes end at index 4; a full buffer ends at Chars - 1.
    buffer[std::min<size_t>(size / sizeof(WCHAR), Chars - 1)] = 0;
    return true;
}

// A kernel32 function looked up by name (null when it is missing).
template <class Function>
Function Kernel32Function(const char* name) {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return nullptr;
    // The double cast turns the FARPROC into the wanted pointer type through void*.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

// Switches this thread's file-system redirection on or off when the system
// has the switch; it is looked up once and kept.
void SwitchRedirection(bool enable) {
    typedef BOOLEAN (*SwitchProc)(BOOLEAN);
    // Static, so the lookup happens on the first call only; on a system without the function every
    // call does nothing.
    static const SwitchProc proc = Kernel32Function<SwitchProc>("Wow64EnableWow64FsRedirection");
    if (proc) proc(enable ? TRUE : FALSE);
}

bool Is64BitSystem() {
    typedef UINT (*FolderProc)(LPWSTR, UINT);
    FolderProc proc = Kernel32Function<FolderProc>("GetSystemWow64DirectoryW");
    if (!proc) return false;
    WCHAR folder[MAX_PATH] = {};
    // A 32-bit system has the function but fails it with ERROR_CALL_NOT_IMPLEMENTED; any other
    // failure still counts as 64-bit.
    if (proc(folder, MAX_PATH) != 0) return true;
    return ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

// Enables the debug, backup and restore privileges on the process token in
// one adjustment; the outcome is not looked at.
void EnableHiveLoadPrivileges() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return;
    }
    static const LPCWSTR kNames[] = {SE_DEBUG_NAME, SE_BACKUP_NAME, SE_RESTORE_NAME};
    const size_t count = sizeof kNames / sizeof kNames[0];
    // TOKEN_PRIVILEGES holds one entry, so the block is grown by count - 1 entries to hold all
    // three.
    std::vector<BYTE> block(sizeof(TOKEN_PRIVILEGES) + (count - 1) * sizeof(LUID_AND_ATTRIBUTES));
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(block.data());
    privileges->PrivilegeCount = DWORD(count);
    for (size_t i = 0; i < count; ++i) {
        ::LookupPrivilegeValueW(nullptr, kNames[i], &privileges->Privileges[i].Luid);
        privileges->Privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
    }
    ::AdjustTokenPrivileges(token, FALSE, privileges, 0, nullptr, nullptr);
    ::CloseHandle(token);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// An empty Setup means the module folder, the scrambled config reader and the shared statistics
// client.
CAppGlobals::CAppGlobals() : CAppGlobals(Setup{}) {}

CAppGlobals::CAppGlobals(Setup setup) : m_setup(std::move(setup)) {
    Init();
    // The main log goes into the same folder InitLogFiles was given.
    EnableMainLog(ProgramFolder());
    m_hInstanceMutex = nullptr;
}

CAppGlobals::~CAppGlobals() {
    // The store is closed before it is released.
    if (m_pDownloadDb) m_pDownloadDb->Close();
    m_pDownloadDb.reset();
}

void CAppGlobals::SetDownloadDatabase(std::unique_ptr<IDownloadRecordStore> store) {
    // Any previous store is closed before the new one takes its place; a null store simply removes
    // it.
    if (m_pDownloadDb) m_pDownloadDb->Close();
    m_pDownloadDb = std::move(store);
}

std::wstring CAppGlobals::ProgramFolder() const {
    // An empty Setup folder means the folder of the module.
    return m_setup.programFolder.empty() ? GetModuleDir() : m_setup.programFolder;
}

void CAppGlobals::Init() {
    {
        Korvix::CAutoLock guard(&m_lock);
        m_osText.clear();
    }
    SetApplicationCodePageFlag(IsChineseUiLanguage());
    InitLogFiles(ProgramFolder());
    InitPaths();
    InitLocalPages();
    std::wstring osText;
    GetOsInfo(osText);
    InitStatistics();
}

void CAppGlobals::InitPaths() {
    m_programDir = ProgramFolder();
    // Fixed file names below the program folder. The channel and the config path come next,
    // because reading a setting needs m_configPath.
    m_loginAgentPath = m_programDir + L"\\KDSDK.exe";
    ReadChannel();
    m_configPath = GetConfigFilePath();
    std::wstring configured;
    // Any status but kFailed counts as readable, a missing key included, so the folder chosen
    // below is then written to the config.
    const bool readable = ReadSetting(L"Config", L"DownLoadPath", configured) !=
                          ScrambledIniFile::ReadStatus::kFailed;
    {
        Korvix::CAutoLock guard(&m_lock);
        m_downloadPath = configured;
    }
    ChooseDownloadFolder(readable);
}

ScrambledIniFile::ReadStatus CAppGlobals::ReadSetting(const wchar_t* section, const wchar_t* key,
                                                      std::wstring& value) const {
    // A Setup reader replaces the scrambled file and is still given the config path.
    if (m_setup.readSetting) return m_setup.readSetting(section, key, m_configPath, value);
    return ScrambledIniFile::TryReadConfigString(section, key, m_configPath, value);
}

void CAppGlobals::UseChosenDownloadFolder(std::wstring folder, bool store) {
    // Storing goes through SetDownloadPath, which adds the trailing backslash and writes the
    // config.
    if (store) {
        SetDownloadPath(folder);
        return;
    }
    // Without a readable config the folder is kept in memory only, for this run.
    DebugLogW(L"设置文件读取失败，下载路径%s只用于本次运行\r\n", folder.c_str());
    Korvix::CAutoLock guard(&m_lock);
    m_downloadPath = folder;
}

void CAppGlobals::ChooseDownloadFolder(bool store) {
    // The setting read in InitPaths, or empty.
    const std::wstring configured = GetDownloadPath();
    if (!configured.empty()) {
        if (FolderExists(configured)) return;
        // The folder itself is made, not only its parents.
        if (MakeFolderPath(WithBackslash(configured)) && FolderExists(configured)) return;
        // A configured folder that cannot be made is replaced by a folder on the largest free
        // drive. If there is no drive, or that folder is not there afterwards, m_downloadPath
        // keeps the configured text.
        std::wstring drive = FindLargestFreeDrive();
        if (drive.empty()) return;
        std::wstring folder = drive + L"QvrsWork\\DownLoad\\";
        MakeFolderPath(folder);
        if (FolderExists(folder)) UseChosenDownloadFolder(folder, store);
        return;
    }

    // With nothing configured, the largest free fixed drive, for example "D:\", gets the download
    // folder below its work folder.
    std::wstring drive = FindLargestFreeDrive();
    DebugLogW(L"获取最大磁盘路径%s\r\n", drive.c_str());
    if (drive.empty()) return;
    std::wstring folder = drive + L"QvrsWork\\DownLoad\\";
    DebugLogW(L"下载路径%s\r\n", folder.c_str());
    if (!MakeFolderPath(folder)) {
        DebugLogW(L"下载路径%s创建失败\r\n", folder.c_str());
        // Only logged; no folder is made here.
        std::wstring work = drive + L"\\QvrsWork";
        DebugLogW(L"创建路径%s\r\n", work.c_str());
        // Whether or not the drive's work folder is there, the download
        // folder could not be made on that drive: use the program folder.
        folder = m_programDir + L"\\DownLoad\\";
        MakeFolderPath(folder);
        DebugLogW(L"下载路径%s\r\n", folder.c_str());
    }
    // If even the program folder's DownLoad folder is missing, the download path stays as it was
    // read.
    if (FolderExists(folder)) UseChosenDownloadFolder(folder, store);
}

void CAppGlobals::InitLocalPages() {
    const std::wstring folder = ProgramFolder();
    m_programDir = folder;
    m_aboutPageUrl = L"file://////" + folder + L"//html//qvrsbg//abouts.html";
    m_downloadListPageUrl = L"file://////" + folder + L"//html//qvrsbg//downloads.html";
}

std::wstring CAppGlobals::GetConfigFilePath() {
    std::wstring path = m_programDir + L"\\config.dpt";
    // An existing entry of that name is used as it is.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    FILE* file = nullptr;
    std::string narrow = WideToGbk(path);
    // Append mode creates an empty file without touching an existing one. If the file cannot be
    // made, an empty path comes back.
    if (narrow.empty() || fopen_s(&file, narrow.c_str(), "a") != 0 || !file) return std::wstring();
    fclose(file);
    return path;
}

std::wstring& CAppGlobals::GetCachePath(std::wstring& path) {
    // The read status is not checked: whatever text the reader leaves in path is stored.
    ReadSetting(L"Config", L"CachePath", path);
    Korvix::CAutoLock guard(&m_lock);
    m_cachePath = path;
    return path;
}

std::wstring CAppGlobals::InitCachePath() {
    std::wstring path;
    const ScrambledIniFile::ReadStatus status = ReadSetting(L"Config", L"CachePath", path);
    // A configured path wins.
    if (!path.empty()) {
        Korvix::CAutoLock guard(&m_lock);
        m_cachePath = path;
        return path;
    }
    // Readable but unset: SetCachePath turns the empty path into the default and writes it to the
    // config.
    if (status != ScrambledIniFile::ReadStatus::kFailed) {
        SetCachePath(path);
        return path;
    }
    // Config unreadable: the default is used for this run only and is not written.
    path = DefaultCachePath();
    Korvix::CAutoLock guard(&m_lock);
    m_cachePath = path;
    return path;
}

int CAppGlobals::SetCachePath(std::wstring& path) {
    // Empty input is replaced by the default and handed back through the reference; the return
    // value is always 1.
    if (path.empty()) path = DefaultCachePath();
    ScrambledIniFile::WriteConfigString(L"Config", L"CachePath", path, m_configPath);
    Korvix::CAutoLock guard(&m_lock);
    m_cachePath = path;
    return 1;
}

int CAppGlobals::SetDownloadPath(std::wstring& path) {
    // A trailing backslash is added before writing. An empty path is not written, only cleared in
    // memory.
    if (!path.empty()) {
        if (path.back() != L'\\') path += L'\\';
        ScrambledIniFile::WriteConfigString(L"Config", L"DownLoadPath", path, m_configPath);
        DebugLogW(L"下载路径%s\r\n", path.c_str());
    }
    Korvix::CAutoLock guard(&m_lock);
    m_downloadPath = path;
    return 1;
}

void CAppGlobals::ReadChannel() {
    std::string channel;
    Korvix::RegistryKey key(HKEY_LOCAL_MACHINE, kUninstallKey);
    if (key.Open(Korvix::RegistryKey::kRead)) {
        std::wstring value;
        // A missing or empty Channel value leaves channel empty, and it is replaced below by
        // "default".
        if (key.QueryString(L"Channel", value) && !value.empty()) channel = WideToGbk(value);
    }
    key.Close();
    if (channel.empty()) channel = kDefaultChannel;
    DebugLogW(L"当前渠道%s\r\n", GbkToWide(channel).c_str());
    Korvix::CAutoLock guard(&m_lock);
    m_channel = channel;
}

std::wstring CAppGlobals::FindLargestFreeDrive() {
    WCHAR roots[256] = {};
    DWORD length = ::GetLogicalDriveStringsW(256, roots);
    // Zero means failure and a length over 256 means the buffer was too small; either gives no
    // drive.
    if (length == 0 || length > 256) return std::wstring();

    std::wstring best, second;
    ULONGLONG bestFree = 0, secondFree = 0;
    // The buffer holds roots such as "C:\", each followed by a null, 4 characters apiece, and it
    // ends with an extra null.
    for (const WCHAR* root = roots; *root; root += 4) {
        // Only fixed drives that exist count.
        if (::GetDriveTypeW(root) != DRIVE_FIXED || !::PathFileExistsW(root)) continue;
        ULONGLONG total = 0, free = 0;
        GetDriveFreeBytes(root, total, free);
        // A new best moves the old best to second. On equal free space the earlier drive keeps its
        // place.
        if (best.empty() || free > bestFree) {
            second = best;
            secondFree = bestFree;
            best = root;
            bestFree = free;
        } else if (second.empty() || free > secondFree) {
            second = root;
            secondFree = free;
        }
    }
    // C: is passed over whenever another fixed drive exists. C: with 200 GB free and D: with 50 GB
    // gives D:; C: alone gives C:.
    if (_wcsicmp(best.c_str(), L"c:\\") == 0 && !second.empty()) return second;
    return best;
}

bool CAppGlobals::GetDriveFreeBytes(const std::wstring& path, ULONGLONG& totalBytes,
                                    ULONGLONG& freeBytes) {
    totalBytes = 0;
    freeBytes = 0;
    // A relative path has no drive to ask about.
    if (path.empty() || ::PathIsRelativeW(path.c_str())) return false;
    // The first three characters, such as "D:\", name the volume.
    std::wstring root = path.substr(0, 3);
    ULARGE_INTEGER caller{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &caller, &total, &free)) return false;
    totalBytes = total.QuadPart;
    // Total free bytes on the volume, not the caller's quota.
    freeBytes = free.QuadPart;
    return true;
}

std::wstring& CAppGlobals::GetOsInfo(std::wstring& text) {
    WCHAR systemFolder[256] = {};
    ::GetSystemDirectoryW(systemFolder, 256);
    // The system drive's root, for example "C:\", taken from the system folder.
    std::wstring root(systemFolder, std::min<size_t>(3, wcslen(systemFolder)));

    WCHAR productName[128] = {};
    if (!ReadProductName(root.c_str(), productName)) productName[0] = 0;

    // No separator is added: "Windows XP Professional" on a 32-bit system gives "xp32", and an
    // unknown name gives just "32" or "64".
    text = MapOsName(productName) + (Is64BitSystem() ? L"64" : L"32");
    {
        Korvix::CAutoLock guard(&m_lock);
        m_osText = text;
    }
    DebugLogW(L"系统版本%s\r\n", text.c_str());
    return text;
}

std::wstring CAppGlobals::MapOsName(const std::wstring& productName) {
    if (productName.empty()) return std::wstring();
    static const std::vector<std::pair<std::wstring, std::wstring>> kNames = {
        {L"xp", L"xp"},       {L"7", L"windows 7"},   {L"vista", L"windows vista"},
        {L"8", L"windows 8"}, {L"10", L"windows 10"}, {L"11", L"windows 11"},
    };
    std::wstring lower = productName;
    for (WCHAR& c : lower) {
        if (c >= L'A' && c <= L'Z') c = WCHAR(c - L'A' + L'a');
    }
    // Checked in list order on the lower-cased name, and the first key found anywhere in it wins.
    // "windows 10 pro" holds no xp, 7, vista or 8, so it maps to "windows 10".
    for (const auto& [key, name] : kNames) {
        if (lower.find(key) != std::wstring::npos) return name;
    }
    return std::wstring();
}

bool CAppGlobals::ReadProductName(LPCWSTR driveRoot, WCHAR (&productName)[128]) {
    productName[0] = 0;
    if (!driveRoot || !::PathFileExistsW(driveRoot)) return false;

    // Redirection is switched off so that the System32 path names the real folder even when a
    // 32-bit process runs on 64-bit Windows. Every return after this switches it back on.
    SwitchRedirection(false);
    std::wstring hiveFile =
        std::wstring(1, driveRoot[0]) + L":\\Windows\\System32\\config\\software";
    if (!::PathFileExistsW(hiveFile.c_str())) {
        SwitchRedirection(true);
        return false;
    }

    // A cmd.exe on X: marks a preinstall environment. The target drive's hive is then loaded from
    // its file instead of reading the running system's registry.
    const bool preinstall = ::PathFileExistsW(L"X:\\windows\\System32\\cmd.exe") ||
                            ::PathFileExistsW(L"X:\\wxpe\\System32\\cmd.exe");
    HKEY machine = nullptr;
    bool hiveLoaded = false;
    if (preinstall) {
        EnableHiveLoadPrivileges();
        machine = OpenMachineKey(nullptr, KEY_ALL_ACCESS, KEY_WOW64_32KEY, KEY_WOW64_64KEY);
        hiveLoaded =
            ::RegLoadKeyW(HKEY_LOCAL_MACHINE, kLoadedHiveName, hiveFile.c_str()) == ERROR_SUCCESS;
    }

    // Without preinstall the live registry is read; with it, only a hive that loaded is read.
    if (!preinstall || hiveLoaded) {
        LPCWSTR keyPath = preinstall ? L"LoadSoftWare\\Microsoft\\Windows NT\\CurrentVersion"
                                     : L"Software\\Microsoft\\Windows NT\\CurrentVersion";
        // The 64-bit view is tried first, then the 32-bit one.
        if (HKEY key = OpenMachineKey(keyPath, KEY_QUERY_VALUE, KEY_WOW64_64KEY, KEY_WOW64_32KEY)) {
            // The buffers hold up to 129 characters; at most 127 of them reach productName.
            WCHAR value[130];
            if (QueryText(key, L"ProductName", value)) {
                wcsncpy(productName, value, 127);
                productName[127] = 0;
            }
            WCHAR build[130];
            // For builds above 21999, "10" in the product name is replaced by "11". Build 22631
            // turns "Windows 10 Pro" into "Windows 11 Pro".
            if (QueryText(key, L"CurrentBuildNumber", build) && _wtoi(build) > 21999) {
                std::wstring renamed = ReplaceAll(productName, L"10", L"11");
                wcsncpy(productName, renamed.c_str(), 127);
                productName[127] = 0;
            }
            ::RegCloseKey(key);
        }
    }

    SwitchRedirection(true);
    if (preinstall) {
        if (machine) ::RegCloseKey(machine);
        // Only a hive this call loaded is unloaded; one that someone else
        // loaded under the same name stays.
        if (hiveLoaded) ::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, kLoadedHiveName);
    }
    // True once the hive file exists, even when no product name could be read.
    return true;
}

bool CAppGlobals::IsChineseUiLanguage() {
    HKEY key = OpenMachineKey(kLanguageKey, KEY_QUERY_VALUE, KEY_WOW64_64KEY, KEY_WOW64_32KEY);
    // A missing language key counts as true, as does an unreadable Default value below.
    if (!key) return true;
    WCHAR value[130];
    bool read = QueryText(key, L"Default", value);
    ::RegCloseKey(key);
    return !read || std::wstring(value) == L"0804";
}

void CAppGlobals::InitStatistics() {
    // A Setup client replaces the shared one.
    m_pStatistics = m_setup.statistics ? m_setup.statistics : &StatisticsClient::GetInstance();
    std::string channel = GetChannel();
    StatisticsInitParams params;
    params.appId = kStatisticsAppId;
    // The local copy keeps the channel text alive while Init uses its pointer.
    params.channel = channel.c_str();
    m_pStatistics->Init(&params);
}

// Each getter copies under the lock, so callers never hold references into the guarded fields.
std::wstring CAppGlobals::GetDownloadPath() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_downloadPath;
}

std::wstring CAppGlobals::GetCachePathCopy() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_cachePath;
}

std::string CAppGlobals::GetChannel() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_channel;
}

std::wstring CAppGlobals::GetOsText() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_osText;
}

SignedInUserCopy CAppGlobals::GetUserCopy() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_user;
}

std::map<int, DownloadRecord> CAppGlobals::GetDownloadRecords() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_downloadRecords;
}

void CAppGlobals::SetDownloadRecords(std::map<int, DownloadRecord> records) {
    Korvix::CAutoLock guard(&m_lock);
    // Swapped in under the lock. The previous records are freed with the argument, after the lock
    // is released.
    m_downloadRecords.swap(records);
}

void CAppGlobals::SetUserCopy(const SignedInUserCopy& user) {
    Korvix::CAutoLock guard(&m_lock);
    m_user = user;
}

void CAppGlobals::ClearUserCopy() {
    Korvix::CAutoLock guard(&m_lock);
    m_user = SignedInUserCopy();
}

// Changes only the remember field of the user copy.
void CAppGlobals::SetRememberFlag(int remember) {
    Korvix::CAutoLock guard(&m_lock);
    m_user.remember = remember;
}

int CAppGlobals::GetSignedIn() const {
    Korvix::CAutoLock guard(&m_lock);
    return m_signedIn;
}

void CAppGlobals::SetSignedIn(int signedIn) {
    Korvix::CAutoLock guard(&m_lock);
    m_signedIn = signedIn;
}
