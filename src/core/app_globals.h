// The application globals: the program folder, the settings-file path, the
// download and cache folders, the channel, the operating-system text, the
// signed-in user copy, the local page addresses, the download records and the
// statistics client.
//
// The main program has exactly one instance, built before its entry and
// reached through AppGlobals(), which the main program's own source defines.
// Building an instance runs the whole early initialisation: code-page flag,
// debug log, paths, channel, download folder, local page addresses,
// operating-system text and statistics client.
//
// Threads: the texts that change after start-up (download and cache folders,
// channel, signed-in user copy, signed-in flag) are guarded by one lock; their
// accessors hand out copies, so any thread may read them while another
// writes.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "download_record.h"
#include "korvix_lock.h"
#include "scrambled_ini_file.h"

class StatisticsClient;

// The copy of the signed-in user's record that the windows and the download
// records read. All zero (empty) while nobody is signed in.
struct SignedInUserCopy {
    std::string userId;       // the user record's uuid; owner key of download records
    std::string userName;     // nickname
    int vip = 0;              // VIP flag
    std::string picture;      // avatar address
    std::string accessToken;  // access token of the service
    int responseTime = 0;     // never set; stays 0
    int remember = 0;         // [UserInfo] "nRemember" when the login result arrived
    // The nickname as wide text, the mobile number, the package and the low
    // 32 bits of the package's end time and of the login's expiry time.
    std::wstring wideUserName;
    std::string mobile;
    int package = 0;
    int packageEndTime = 0;
    int expireTime = 0;
};

class CAppGlobals {
public:
    // Reads one value of the settings file (section, key, settings-file path,
    // out value) and tells how the read went.
    using SettingReader = std::function<ScrambledIniFile::ReadStatus(
        const std::wstring&, const std::wstring&, const std::wstring&, std::wstring&)>;

    // Where an instance takes its program folder, statistics client and
    // settings reads.
    struct Setup {
        std::wstring programFolder;              // empty: the program's own folder (GetModuleDir)
        StatisticsClient* statistics = nullptr;  // null: StatisticsClient::GetInstance()
        SettingReader readSetting;               // null: ScrambledIniFile::TryReadConfigString
    };

    // The program's instance: its own folder and the process-wide client.
    CAppGlobals();
    // An instance for another folder and client (tests).
    explicit CAppGlobals(Setup setup);
    ~CAppGlobals();

    CAppGlobals(const CAppGlobals&) = delete;
    CAppGlobals& operator=(const CAppGlobals&) = delete;

    // The start-up sequence the constructor runs: code-page flag, debug log,
    // paths, local page addresses, operating-system text, statistics client.
    void Init();
    // Program folder, login agent path, channel, settings-file path and the
    // download folder. A folder chosen because none is configured is written
    // to the settings file, unless the configured value could not be read:
    // the folder is then used for this run only and the stored one survives.
    void InitPaths();
    // The about and download-list page addresses.
    void InitLocalPages();
    // program folder + "\config.dpt", created empty when missing; empty when
    // it cannot be created.
    std::wstring GetConfigFilePath();

    // [Config] "CachePath" of the settings file, also kept here.
    std::wstring& GetCachePath(std::wstring& path);
    // Start-up's cache folder: [Config] "CachePath" when it is set, else the
    // temporary folder joined with "QvrsWorkCacheKD", written back with
    // SetCachePath. When the settings file cannot be read, that folder is
    // used for this run only and nothing is written. Kept here and returned;
    // start-up makes the folder.
    std::wstring InitCachePath();
    // An empty text becomes the temporary folder joined with
    // "QvrsWorkCacheKD"; the text is written to [Config] "CachePath" and kept
    // here. Returns 1.
    int SetCachePath(std::wstring& path);
    // A non-empty text gets a trailing backslash (the caller's text too), is
    // written to [Config] "DownLoadPath" and logged; an empty one is neither
    // written nor logged. The folder kept here takes the text. Returns 1.
    int SetDownloadPath(std::wstring& path);

    // The channel from the program's uninstall key ("Channel"), "default"
    // when it is missing or empty.
    void ReadChannel();
    // Root ("X:\") of the fixed drive with the most free space; when that is
    // C: and another fixed drive exists, the second best. Empty without a
    // fixed drive.
    std::wstring FindLargestFreeDrive();
    // Total size and total free bytes of the drive of an absolute path; false
    // (both 0) for an empty or relative path or when the drive cannot tell.
    static bool GetDriveFreeBytes(const std::wstring& path, ULONGLONG& totalBytes,
                                  ULONGLONG& freeBytes);
    // Builds the operating-system text (mapped product name + "32" or "64"),
    // keeps and returns it.
    std::wstring& GetOsInfo(std::wstring& text);
    // The short system name for a product name: "xp", "windows 7",
    // "windows vista", "windows 8", "windows 10", "windows 11" or empty.
    static std::wstring MapOsName(const std::wstring& productName);
    // The system's product name (at most 127 characters) for the system
    // drive root; with a build above 21999 every "10" reads "11". False when
    // the root or the software hive file is missing.
    static bool ReadProductName(LPCWSTR driveRoot, WCHAR (&productName)[128]);
    // True when the system's UI language is Simplified Chinese or cannot be
    // read.
    static bool IsChineseUiLanguage();

    // Copies of the texts, safe on any thread.
    std::wstring GetDownloadPath() const;
    std::wstring GetCachePathCopy() const;
    std::string GetChannel() const;
    std::wstring GetProgramDir() const { return m_programDir; }
    std::wstring GetConfigPath() const { return m_configPath; }
    std::wstring GetOsText() const;
    std::wstring GetAboutPageUrl() const { return m_aboutPageUrl; }
    std::wstring GetDownloadListPageUrl() const { return m_downloadListPageUrl; }
    std::wstring GetLoginAgentPath() const { return m_loginAgentPath; }

    // The signed-in user copy and flag.
    SignedInUserCopy GetUserCopy() const;
    void SetUserCopy(const SignedInUserCopy& user);
    void ClearUserCopy();
    void SetRememberFlag(int remember);
    int GetSignedIn() const;
    void SetSignedIn(int signedIn);

    // The single-instance mutex, null until start-up creates it.
    HANDLE GetInstanceMutex() const { return m_hInstanceMutex; }
    void SetInstanceMutex(HANDLE mutex) { m_hInstanceMutex = mutex; }

    StatisticsClient* GetStatistics() const { return m_pStatistics; }
    // The download-record database: none (null) until the program installs
    // one at start-up (before other threads use it); the globals own it and
    // close it when they are destroyed.
    IDownloadRecordStore* GetDownloadDatabase() const { return m_pDownloadDb.get(); }
    void SetDownloadDatabase(std::unique_ptr<IDownloadRecordStore> store);
    // The records read from it last, by index: copied in and out whole, so a
    // reader never sees a list being refilled.
    std::map<int, DownloadRecord> GetDownloadRecords() const;
    void SetDownloadRecords(std::map<int, DownloadRecord> records);

private:
    std::wstring ProgramFolder() const;
    ScrambledIniFile::ReadStatus ReadSetting(const wchar_t* section, const wchar_t* key,
                                             std::wstring& value) const;
    // `store`: write a newly chosen folder to the settings file.
    void ChooseDownloadFolder(bool store);
    void UseChosenDownloadFolder(std::wstring folder, bool store);
    void InitStatistics();

    Setup m_setup;
    mutable Korvix::CLock m_lock;  // guards the members written after start-up

    SignedInUserCopy m_user;  // guarded
    std::wstring m_configPath;
    std::wstring m_cachePath;     // guarded
    std::wstring m_downloadPath;  // guarded
    int m_signedIn = 0;           // guarded
    std::wstring m_programDir;
    std::map<int, DownloadRecord> m_downloadRecords;      // guarded
    std::unique_ptr<IDownloadRecordStore> m_pDownloadDb;  // not opened here
    std::wstring m_aboutPageUrl;
    std::wstring m_downloadListPageUrl;
    HANDLE m_hInstanceMutex = nullptr;
    StatisticsClient* m_pStatistics = nullptr;
    std::string m_channel;  // guarded
    std::wstring m_osText;  // guarded
    std::wstring m_loginAgentPath;
};

// The program's one instance; defined by the main program.
CAppGlobals& AppGlobals();
