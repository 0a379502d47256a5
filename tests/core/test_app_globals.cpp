/*
 * Tests CAppGlobals, the program-wide state built from a Setup that names the program folder, a
 * statistics client and an optional setting reader. Each test arranges the win32 layer's drive
 * table, registry values and the settings file config.dpt in the program folder on remote drive
 * P:, and only then calls Make, since construction reads them. The cases cover how the download
 * and cache folders are chosen and written back, how the channel, OS text and UI language are
 * read, and the signed-in user copy. The last test checks that readers on other threads see whole
 * values while another thread writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_globals.h"
#include "path_utils.h"
#include "scrambled_ini_file.h"
#include "standin_fixture.h"
#include "statistics_client.h"
#include "text_convert.h"
#include "win32/standin.h"
#include "win32/system.h"

namespace {

namespace fs = std::filesystem;

// The object reads the "Channel" value under this uninstall key.
const wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846";
// ProductName and CurrentBuildNumber under this key feed the OS text and ReadProductName.
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The "Default" value under this key decides IsChineseUiLanguage.
const wchar_t kLanguageKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language";
const wchar_t kProgramDir[] = L"P:\\Folioka";
// The settings file the object uses. Configure and Configured go through the same [Config]
// section, so a test can both seed the input and see what the object wrote back.
const wchar_t kConfigPath[] = L"P:\\Folioka\\config.dpt";

// One drive for UseDrives. Per the download cases, only fixed drives whose root folder exists are
// candidates for the download folder.
struct Drive {
    wchar_t letter;
    ULONGLONG freeBytes;
    UINT type = DRIVE_FIXED;
    bool rootExists = true;
};

// Creates the key if needed and writes a REG_SZ value whose size counts the terminating null,
// (size + 1) × sizeof(wchar_t). An empty optional deletes the value but keeps the key, which lets
// tests tell "no value" from "no key". A failed ASSERT here ends only this helper, not the calling
// test.
void SetString(HKEY root, const std::wstring& subKey, REGSAM view, const wchar_t* name,
               const std::optional<std::wstring>& value) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    if (value) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                         DWORD((value->size() + 1) * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key, name);
    }
    ::RegCloseKey(key);
}

// Each test gets drives of its own in its stand-in root: P: (remote) holds the
// program folder, the listed drives are folders beside it.
class AppGlobalsTest : public testsupport::StandinTest {
protected:
    // Every test starts with the program folder, an empty "nolib" folder for the default
    // statistics client, and a single C: drive with 1000 free bytes.
    void SetUp() override {
        StandinTest::SetUp();
        fs::create_directories(Scratch() + "/drive_p/Folioka");
        fs::create_directories(Scratch() + "/nolib");
        UseDrives({{L'C', 1000}});
    }

    // WOW64 simulation is set back to true so that a case that turned it off does not carry into
    // the next test.
    void TearDown() override {
        win32::SetWow64Simulated(true);
        StandinTest::TearDown();
    }

    std::string DriveFolder(wchar_t letter) const {
        return Scratch() + "/drive_" + char(std::tolower(char(letter)));
    }

    // Replaces the drive table; C: gets the system folders and an empty
    // software hive file.
    void UseDrives(const std::vector<Drive>& drives) {
        // Total space is 4 × free + 1000; for example, D: with 12345 free reports 50380, which
        // DriveFreeBytes checks. P: is always appended as a remote drive so the program folder
        // stays reachable whatever the case lists.
        std::vector<win32::DriveEntry> table;
        for (const Drive& drive : drives) {
            win32::DriveEntry entry;
            entry.letter = drive.letter;
            entry.posixRoot = DriveFolder(drive.letter);
            entry.type = drive.type;
            entry.totalBytes = 4 * drive.freeBytes + 1000;
            entry.freeBytes = drive.freeBytes;
            if (drive.rootExists) fs::create_directories(entry.posixRoot);
            table.push_back(entry);
        }
        win32::DriveEntry program;
        program.letter = L'P';
        program.posixRoot = Scratch() + "/drive_p";
        program.type = DRIVE_REMOTE;
        table.push_back(program);
        win32::SetDrives(table);
        // C: gets an empty System32\config\software file, because the OS text cases show that
        // without this hive file only the bitness is reported.
        if (fs::exists(DriveFolder(L'C'))) {
            fs::create_directories(DriveFolder(L'C') + "/Windows/System32/config");
            testsupport::WriteFileBytes(DriveFolder(L'C') + "/Windows/System32/config/software",
                                        "");
        }
    }

    // With no client given, Make uses one pointed at "nolib" with an empty callback. That client
    // is kept in noLibrary_ so it outlives the returned object. A null readSetting leaves the
    // object to do real reads.
    std::unique_ptr<CAppGlobals> Make(StatisticsClient* statistics = nullptr,
                                      CAppGlobals::SettingReader readSetting = nullptr) {
        if (!statistics) {
            noLibrary_ = std::make_unique<StatisticsClient>(
                win32::ToWindowsPath(Scratch() + "/nolib"), [](DWORD) {});
            statistics = noLibrary_.get();
        }
        CAppGlobals::Setup setup;
        setup.programFolder = kProgramDir;
        setup.statistics = statistics;
        setup.readSetting = std::move(readSetting);
        return std::make_unique<CAppGlobals>(setup);
    }

    static void Configure(const wchar_t* key, const std::wstring& value) {
        ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Config", key, value, kConfigPath));
    }
    static std::wstring Configured(const wchar_t* key) {
        return ScrambledIniFile::ReadConfigString(L"Config", key, kConfigPath);
    }

    // Writes into the 64-bit registry view; nullopt deletes the value.
    static void SetProduct(const std::optional<std::wstring>& name,
                           const std::optional<std::wstring>& build) {
        SetString(HKEY_LOCAL_MACHINE, kVersionKey, KEY_WOW64_64KEY, L"ProductName", name);
        SetString(HKEY_LOCAL_MACHINE, kVersionKey, KEY_WOW64_64KEY, L"CurrentBuildNumber", build);
    }

    std::unique_ptr<StatisticsClient> noLibrary_;
};

// Taken together, the cases give these rules. A configured folder is used if it exists or can be
// created. If it cannot be created, the drive choice below is used instead, unless there is no
// fixed drive, in which case the configured text is kept. With no or empty configuration, the
// fixed drive with the most free space wins, but C: is passed over when another candidate exists,
// and a tie goes to the first listed. A file blocking the drive's DownLoad folder sends it to the
// program folder. The result is always stored back.
TEST_F(AppGlobalsTest, DownloadFolderChoice) {
    struct Case {
        const char* name;
        std::vector<Drive> drives;
        const wchar_t* configured;  // null: no [Config] "DownLoadPath"
        const char* fileInTheWay;   // made on the drive before start, relative to its root
        std::wstring expected;
        std::wstring expectedConfig;
    };
    const Case cases[] = {
        {"configured folder exists",
         {{L'C', 10}, {L'D', 50}},
         L"D:\\mine",
         nullptr,
         L"D:\\mine",
         L"D:\\mine"},
        {"configured folder is created",
         {{L'C', 10}, {L'D', 50}},
         L"D:\\new\\sub",
         nullptr,
         L"D:\\new\\sub",
         L"D:\\new\\sub"},
        {"configured folder cannot be made",
         {{L'C', 900}, {L'D', 500}, {L'E', 100}},
         L"Q:\\nowhere\\",
         nullptr,
         L"D:\\QvrsWork\\DownLoad\\",
         L"D:\\QvrsWork\\DownLoad\\"},
        {"configured folder cannot be made, no fixed drive",
         {{L'D', 500, DRIVE_REMOTE}},
         L"Q:\\nowhere",
         nullptr,
         L"Q:\\nowhere",
         L"Q:\\nowhere"},
        {"only C:",
         {{L'C', 100}},
         nullptr,
         nullptr,
         L"C:\\QvrsWork\\DownLoad\\",
         L"C:\\QvrsWork\\DownLoad\\"},
        {"C: largest, D: second",
         {{L'C', 900}, {L'D', 500}, {L'E', 100}},
         nullptr,
         nullptr,
         L"D:\\QvrsWork\\DownLoad\\",
         L"D:\\QvrsWork\\DownLoad\\"},
        {"C: largest, later drive second",
         {{L'C', 900}, {L'D', 100}, {L'E', 500}},
         L"",
         nullptr,
         L"E:\\QvrsWork\\DownLoad\\",
         L"E:\\QvrsWork\\DownLoad\\"},
        {"largest drive after C:",
         {{L'C', 100}, {L'D', 900}, {L'E', 500}},
         nullptr,
         nullptr,
         L"D:\\QvrsWork\\DownLoad\\",
         L"D:\\QvrsWork\\DownLoad\\"},
        {"equal free space, first listed",
         {{L'D', 500}, {L'E', 500}},
         nullptr,
         nullptr,
         L"D:\\QvrsWork\\DownLoad\\",
         L"D:\\QvrsWork\\DownLoad\\"},
        {"only fixed drives with a root count",
         {{L'C', 10}, {L'D', 50}, {L'F', 9000, DRIVE_REMOVABLE}, {L'G', 9000, DRIVE_FIXED, false}},
         nullptr,
         nullptr,
         L"D:\\QvrsWork\\DownLoad\\",
         L"D:\\QvrsWork\\DownLoad\\"},
        {"no fixed drive", {{L'D', 500, DRIVE_REMOTE}}, nullptr, nullptr, L"", L""},
        {"drive's work folder there, download folder blocked",
         {{L'D', 500}},
         nullptr,
         "QvrsWork/DownLoad",
         L"P:\\Folioka\\DownLoad\\",
         L"P:\\Folioka\\DownLoad\\"},
    };
    // The settings file is removed so that only this case's configuration applies. After each case
    // the drive folders and the program folder's DownLoad are removed, so folders made here cannot
    // satisfy the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDrives(c.drives);
        fs::remove(Scratch() + "/drive_p/Folioka/config.dpt");
        if (c.configured) Configure(L"DownLoadPath", c.configured);
        if (c.fileInTheWay) {
            // A plain file named DownLoad under the first listed drive's work folder keeps that
            // folder from being created there.
            fs::path blocker = fs::path(DriveFolder(c.drives.front().letter)) / c.fileInTheWay;
            fs::create_directories(blocker.parent_path());
            testsupport::WriteFileBytes(blocker.string(), "x");
        }

        auto globals = Make();
        EXPECT_EQ(globals->GetDownloadPath(), c.expected);
        EXPECT_EQ(Configured(L"DownLoadPath"), c.expectedConfig);
        // Q: is not in the drive table, so it has no folder to check on disk.
        if (!c.expected.empty() && c.expected[0] != L'Q') {
            EXPECT_TRUE(fs::is_directory(win32::ToPosixPath(c.expected)));
        }
        for (const char* folder : {"drive_c", "drive_d", "drive_e", "drive_f", "drive_g"}) {
            testsupport::RemoveTree(Scratch() + "/" + folder);
        }
        testsupport::RemoveTree(Scratch() + "/drive_p/Folioka/DownLoad");
    }
}

// On success, both counts come from the drive table. An empty path, a relative path or an unknown
// drive fails and sets both to 0, overwriting the 7 seeded beforehand.
TEST_F(AppGlobalsTest, DriveFreeBytes) {
    UseDrives({{L'C', 1000}, {L'D', 12345}});
    struct Case {
        const wchar_t* path;
        bool ok;
        ULONGLONG total, free;
    };
    const Case cases[] = {
        {L"D:\\any\\folder", true, 4 * 12345 + 1000, 12345},
        {L"C:\\", true, 4 * 1000 + 1000, 1000},
        {L"", false, 0, 0},
        {L"relative\\folder", false, 0, 0},
        {L"Q:\\missing", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.path));
        ULONGLONG total = 7, free = 7;
        EXPECT_EQ(CAppGlobals::GetDriveFreeBytes(c.path, total, free), c.ok);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(free, c.free);
    }
}

TEST_F(AppGlobalsTest, PathsAndLocalPageAddresses) {
    auto globals = Make();
    EXPECT_EQ(globals->GetProgramDir(), L"P:\\Folioka");
    EXPECT_EQ(globals->GetLoginAgentPath(), L"P:\\Folioka\\KDSDK.exe");
    EXPECT_EQ(globals->GetConfigPath(), kConfigPath);
    EXPECT_TRUE(fs::exists(Scratch() + "/drive_p/Folioka/config.dpt"));
    EXPECT_EQ(globals->GetAboutPageUrl(), L"file://////P:\\Folioka//html//qvrsbg//abouts.html");
    EXPECT_EQ(globals->GetDownloadListPageUrl(),
              L"file://////P:\\Folioka//html//qvrsbg//downloads.html");
    EXPECT_EQ(globals->GetInstanceMutex(), nullptr);
    EXPECT_EQ(globals->GetDownloadDatabase(), nullptr);
    EXPECT_TRUE(globals->GetDownloadRecords().empty());
    EXPECT_EQ(globals->GetSignedIn(), 0);
    SignedInUserCopy user = globals->GetUserCopy();
    EXPECT_TRUE(user.userId.empty() && user.userName.empty() && user.picture.empty() &&
                user.accessToken.empty());
    EXPECT_EQ(user.vip + user.responseTime + user.remember, 0);
}

// Without a program folder the settings path is empty, but the download folder is still chosen
// from the drives.
TEST_F(AppGlobalsTest, SettingsFileThatCannotBeCreatedLeavesEmptyPath) {
    testsupport::RemoveTree(Scratch() + "/drive_p/Folioka");
    UseDrives({{L'D', 500}});
    auto globals = Make();
    EXPECT_EQ(globals->GetConfigPath(), L"");
    // The download folder is still chosen; only the settings file is missing.
    EXPECT_EQ(globals->GetDownloadPath(), L"D:\\QvrsWork\\DownLoad\\");
}

// SetDownloadPath returns 1 and adds a missing trailing backslash to the caller's string itself.
// Empty text clears the folder in memory but leaves the stored value, so the third case still
// reads back E:\下载\.
TEST_F(AppGlobalsTest, SetDownloadPathEndsWithBackslashAndIsStored) {
    UseDrives({{L'D', 500}});
    auto globals = Make();
    struct Case {
        std::wstring text;
        std::wstring expected;
        std::wstring expectedConfig;
    };
    const Case cases[] = {
        {L"E:\\docs", L"E:\\docs\\", L"E:\\docs\\"},
        {L"E:\\下载\\", L"E:\\下载\\", L"E:\\下载\\"},
        {L"", L"", L"E:\\下载\\"},  // neither written nor logged; the folder is cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.text));
        std::wstring text = c.text;
        EXPECT_EQ(globals->SetDownloadPath(text), 1);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(globals->GetDownloadPath(), c.expected);
        EXPECT_EQ(Configured(L"DownLoadPath"), c.expectedConfig);
    }
}

// GetCachePath returns empty when nothing is stored. SetCachePath given empty text fills in the
// temp folder plus a fixed name and stores it. Given other text, it stores the text as is, without
// adding a backslash, unlike SetDownloadPath.
TEST_F(AppGlobalsTest, CachePath) {
    auto globals = Make();
    std::wstring read = L"stale";
    EXPECT_EQ(globals->GetCachePath(read), L"");

    std::wstring empty;
    EXPECT_EQ(globals->SetCachePath(empty), 1);
    const std::wstring defaultCache = GetTempFolder() + L"QvrsWorkCacheKD";
    EXPECT_EQ(empty, defaultCache);
    EXPECT_EQ(Configured(L"CachePath"), defaultCache);

    Configure(L"CachePath", L"D:\\cache");
    EXPECT_EQ(globals->GetCachePath(read), L"D:\\cache");
    EXPECT_EQ(globals->GetCachePathCopy(), L"D:\\cache");
    std::wstring chosen = L"E:\\other";
    globals->SetCachePath(chosen);
    EXPECT_EQ(chosen, L"E:\\other");
    EXPECT_EQ(Configured(L"CachePath"), L"E:\\other");
}

// A configured folder that cannot be read at start-up is not replaced in the
// settings file: the folder chosen instead serves this run only.
TEST_F(AppGlobalsTest, StartUpWritesNoFolderBackWhenTheSettingsReadFailed) {
    using ScrambledIniFile::ReadStatus;
    // With real reads the stored values are used. A read that succeeds with no value means "not
    // set": the defaults are chosen and written back. A failed read gives the same defaults for
    // this run but leaves the stored values untouched.
    UseDrives({{L'C', 10}, {L'D', 500}});
    const std::wstring chosen = L"D:\\QvrsWork\\DownLoad\\";
    const std::wstring defaultCache = GetTempFolder() + L"QvrsWorkCacheKD";
    struct Case {
        const char* name;
        std::optional<ReadStatus> reads;  // every read ends so, with no value; none: real reads
        std::wstring download, storedDownload, cache, storedCache;
    };
    const Case cases[] = {
        {"configured", std::nullopt, L"D:\\mine\\", L"D:\\mine\\", L"D:\\cache", L"D:\\cache"},
        {"not set", ReadStatus::kRead, chosen, chosen, defaultCache, defaultCache},
        {"read failed", ReadStatus::kFailed, chosen, L"D:\\mine\\", defaultCache, L"D:\\cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Scratch() + "/drive_p/Folioka/config.dpt");
        Configure(L"DownLoadPath", L"D:\\mine\\");
        Configure(L"CachePath", L"D:\\cache");
        CAppGlobals::SettingReader reader;
        // The reader ignores section, key and file; it clears the value and returns the case's
        // status on every call.
        if (c.reads) {
            reader = [status = *c.reads](const std::wstring&, const std::wstring&,
                                         const std::wstring&, std::wstring& value) {
                value.clear();
                return status;
            };
        }
        auto globals = Make(nullptr, reader);
        EXPECT_EQ(globals->GetDownloadPath(), c.download);
        EXPECT_EQ(globals->InitCachePath(), c.cache);
        EXPECT_EQ(globals->GetCachePathCopy(), c.cache);
        EXPECT_EQ(Configured(L"DownLoadPath"), c.storedDownload);
        EXPECT_EQ(Configured(L"CachePath"), c.storedCache);
        // The D: folder is emptied so that the download folder made in one case does not exist in
        // the next.
        testsupport::RemoveTree(DriveFolder(L'D'));
        fs::create_directories(DriveFolder(L'D'));
    }
}

// The channel falls back to "default" when the key is missing, the value is missing or the value
// is empty. The key is deleted before each case so no earlier value remains.
TEST_F(AppGlobalsTest, ChannelFromTheUninstallKey) {
    struct Case {
        const char* name;
        bool keyExists;
        std::optional<std::wstring> value;
        std::string expected;
    };
    const Case cases[] = {
        {"no key", false, std::nullopt, "default"},
        {"no value", true, std::nullopt, "default"},
        {"empty value", true, L"", "default"},
        {"channel", true, L"kd_0042", "kd_0042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
        if (c.keyExists) SetString(HKEY_LOCAL_MACHINE, kUninstallKey, 0, L"Channel", c.value);
        auto globals = Make();
        EXPECT_EQ(globals->GetChannel(), c.expected);
    }
}

// The statistics library is copied beside the client, so the client loads it. After Shutdown its
// log must begin with a "create" record carrying the channel; rfind(prefix, 0) == 0 tests only the
// prefix.
TEST_F(AppGlobalsTest, StatisticsClientIsCreatedWithTheChannel) {
    SetString(HKEY_LOCAL_MACHINE, kUninstallKey, 0, L"Channel", std::wstring(L"kd_7"));
    const std::string folder = Scratch() + "/withlib";
    fs::create_directories(folder);
    fs::copy_file(testsupport::HelperPath("libTallyo.so"), folder + "/libTallyo.so");
    StatisticsClient client(win32::ToWindowsPath(folder), [](DWORD) {});
    auto globals = Make(&client);
    EXPECT_EQ(globals->GetStatistics(), &client);
    client.Shutdown();
    std::string record = testsupport::ReadFileBytes(folder + "/tallyo-events.log");
    EXPECT_EQ(record.rfind("create\tQVRSWorkKD\tkd_7\t0\t5\t", 0), 0u) << record;
}

// The match ignores case, so "WINDOWS 8.1 PRO" gives "windows 8". An empty product and an unknown
// one both give empty text.
TEST_F(AppGlobalsTest, MapOsName) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"Microsoft Windows XP", L"xp"},
        {L"Windows 7 Ultimate", L"windows 7"},
        {L"Windows Vista (TM) Business", L"windows vista"},
        {L"WINDOWS 8.1 PRO", L"windows 8"},
        {L"Windows 10 Pro", L"windows 10"},
        {L"Windows 11 Home", L"windows 11"},
        {L"Windows Server 2008 R2 Enterprise", L"windows 8"},
        {L"Windows Server 2016 Datacenter", L""},
    };
    for (const auto& [product, expected] : cases) {
        EXPECT_EQ(CAppGlobals::MapOsName(product), expected) << win32::ToUtf8(product);
    }
}

// The OS text is the mapped name followed by "64" or "32" according to WOW64. Build 22000 or above
// turns "windows 10" into "windows 11", while 21999 stays 10. An unmapped name or a missing hive
// file leaves only the bitness.
TEST_F(AppGlobalsTest, OperatingSystemText) {
    struct Case {
        const char* name;
        std::optional<std::wstring> product, build;
        bool wow64;
        bool hiveFile;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"build 22000 turns 10 into 11", L"Windows 10 Pro", L"22000", true, true, L"windows 1164"},
        {"build 21999 stays 10", L"Windows 10 Pro", L"21999", true, true, L"windows 1064"},
        {"32-bit Windows 7", L"Windows 7 Ultimate", L"7601", false, true, L"windows 732"},
        {"64-bit Windows 7", L"Windows 7 Ultimate", L"7601", true, true, L"windows 764"},
        {"unmapped server", L"Windows Server 2016", L"14393", true, true, L"64"},
        {"no product name", std::nullopt, std::nullopt, false, true, L"32"},
        {"no software hive file", L"Windows 7 Ultimate", L"7601", true, false, L"64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProduct(c.product, c.build);
        win32::SetWow64Simulated(c.wow64);
        const std::string hive = DriveFolder(L'C') + "/Windows/System32/config/software";
        if (c.hiveFile) {
            testsupport::WriteFileBytes(hive, "");
        } else {
            fs::remove(hive);
        }
        win32::ClearRecordedFsRedirectionSwitches();
        auto globals = Make();
        EXPECT_EQ(globals->GetOsText(), c.expected);
        std::wstring again;
        EXPECT_EQ(globals->GetOsInfo(again), c.expected);
        // Redirection is switched off for the look-up and back on after it.
        std::vector<bool> switches = win32::RecordedFsRedirectionSwitches();
        ASSERT_EQ(switches.size(), 4u);
        // Each case records four switches, off, on, off, on: two look-ups, each with redirection
        // turned off before it and back on after it.
        EXPECT_EQ(switches, (std::vector<bool>{false, true, false, true}));
    }
}

// A null root or an unknown drive fails and leaves the buffer empty. The 129-character name does
// not fit the 128-unit buffer, so 127 characters remain; build 22631 then gives "Windows 11 " plus
// 116 x, which is 11 + 116 = 127.
TEST_F(AppGlobalsTest, ReadProductNameLimits) {
    WCHAR name[128];
    EXPECT_FALSE(CAppGlobals::ReadProductName(nullptr, name));
    EXPECT_FALSE(CAppGlobals::ReadProductName(L"Q:\\", name));
    EXPECT_EQ(name[0], L'\0');

    const std::wstring longName = L"Windows 10 " + std::wstring(118, L'x');  // 129 characters
    SetProduct(longName, L"22631");
    ASSERT_TRUE(CAppGlobals::ReadProductName(L"C:\\", name));
    std::wstring expected = L"Windows 11 " + std::wstring(116, L'x');
    EXPECT_EQ(std::wstring(name), expected);
}

// An X: drive holding windows\System32\cmd.exe makes ReadProductName take the name from C:'s
// software hive file rather than the running registry. The test therefore writes a different
// product into that hive under a temporary key and unloads it before the read.
TEST_F(AppGlobalsTest, PreinstallationEnvironmentLoadsTheSoftwareHive) {
    UseDrives({{L'C', 1000}, {L'X', 10, DRIVE_REMOVABLE}});
    fs::create_directories(DriveFolder(L'X') + "/windows/System32");
    testsupport::WriteFileBytes(DriveFolder(L'X') + "/windows/System32/cmd.exe", "");

    // The hive file holds another product than the running registry.
    SetProduct(std::wstring(L"Windows 10 Pro"), std::wstring(L"19045"));
    const std::wstring hive = L"C:\\Windows\\System32\\config\\software";
    fs::remove(win32::ToPosixPath(hive));
    ASSERT_EQ(::RegLoadKeyW(HKEY_LOCAL_MACHINE, L"Prepare", hive.c_str()), ERROR_SUCCESS);
    SetString(HKEY_LOCAL_MACHINE, L"Prepare\\Microsoft\\Windows NT\\CurrentVersion", 0,
              L"ProductName", std::wstring(L"Windows 7 Professional"));
    ASSERT_EQ(::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, L"Prepare"), ERROR_SUCCESS);

    // Cleared so that only the requests made by the read below are counted.
    win32::ClearRecordedPrivilegeRequests();
    WCHAR name[128];
    ASSERT_TRUE(CAppGlobals::ReadProductName(L"C:\\", name));
    EXPECT_EQ(std::wstring(name), L"Windows 7 Professional");

    std::vector<std::wstring> lookedUp;
    std::vector<std::wstring> enabled;
    int opens = 0;
    for (const auto& request : win32::RecordedPrivilegeRequests()) {
        if (request.call == "OpenProcessToken") ++opens;
        if (request.call == "LookupPrivilegeValueW") lookedUp.push_back(request.privilege);
        if (request.call == "AdjustTokenPrivileges") {
            EXPECT_EQ(request.attributes, DWORD(SE_PRIVILEGE_ENABLED));
            enabled.push_back(request.privilege);
        }
    }
    const std::vector<std::wstring> privileges = {L"SeDebugPrivilege", L"SeBackupPrivilege",
                                                  L"SeRestorePrivilege"};
    // The expected requests are one token open, then SeDebugPrivilege, SeBackupPrivilege and
    // SeRestorePrivilege looked up and enabled, in that order.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(lookedUp, privileges);
    EXPECT_EQ(enabled, privileges);

    // The hive is unloaded again.
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"LoadSoftWare", 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

// "0804", a missing value and a missing key all count as Chinese; "0409" does not. The code-page
// flag is set to the opposite value first, so the check after Make shows that construction set it
// from the language.
TEST_F(AppGlobalsTest, UiLanguage) {
    struct Case {
        const char* name;
        bool keyExists;
        std::optional<std::wstring> value;
        bool chinese;
    };
    const Case cases[] = {
        {"Simplified Chinese", true, L"0804", true},
        {"US English", true, L"0409", false},
        {"no value", true, std::nullopt, true},
        {"no key", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kLanguageKey);
        if (c.keyExists) SetString(HKEY_LOCAL_MACHINE, kLanguageKey, 0, L"Default", c.value);
        EXPECT_EQ(CAppGlobals::IsChineseUiLanguage(), c.chinese);
        SetApplicationCodePageFlag(!c.chinese);
        auto globals = Make();
        EXPECT_EQ(ApplicationCodePageFlag(), c.chinese);
    }
}

// SetRememberFlag sets remember in the stored copy. ClearUserCopy empties the strings and zeroes
// the numeric fields.
TEST_F(AppGlobalsTest, UserCopy) {
    auto globals = Make();
    SignedInUserCopy user;
    user.userId = "u-1";
    user.userName = "name";
    user.vip = 1;
    user.accessToken = "token";
    globals->SetUserCopy(user);
    globals->SetSignedIn(1);
    globals->SetRememberFlag(1);
    SignedInUserCopy copy = globals->GetUserCopy();
    EXPECT_EQ(copy.userId, "u-1");
    EXPECT_EQ(copy.accessToken, "token");
    EXPECT_EQ(copy.remember, 1);
    EXPECT_EQ(globals->GetSignedIn(), 1);

    globals->ClearUserCopy();
    copy = globals->GetUserCopy();
    EXPECT_TRUE(copy.userId.empty() && copy.accessToken.empty());
    EXPECT_EQ(copy.vip + copy.remember, 0);
}

// Three readers loop while the main thread alternates the writes 100 times. Each value read must
// be one whole value that was written, never a mix: for the path, either of the two texts or the
// D: default; for the user, either user or the empty start.
TEST_F(AppGlobalsTest, ReadersOnOtherThreadsSeeWholeTexts) {
    UseDrives({{L'D', 500}});
    auto globals = Make();
    const std::wstring first = L"E:\\" + std::wstring(200, L'a') + L"\\";
    const std::wstring second = L"F:\\" + std::wstring(300, L'b') + L"\\";
    SignedInUserCopy userA, userB;
    userA.userId = std::string(100, 'a');
    userA.accessToken = std::string(100, 'A');
    userB.userId = std::string(150, 'b');
    userB.accessToken = std::string(150, 'B');

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::wstring path = globals->GetDownloadPath();
                if (path != first && path != second && path != L"D:\\QvrsWork\\DownLoad\\") ++torn;
                SignedInUserCopy user = globals->GetUserCopy();
                bool whole =
                    (user.userId.empty() && user.accessToken.empty()) ||
                    (user.userId == userA.userId && user.accessToken == userA.accessToken) ||
                    (user.userId == userB.userId && user.accessToken == userB.accessToken);
                if (!whole) ++torn;
            }
        });
    }
    // The last round is i = 99, which is odd, so the final values are first and userA, and first
    // is also the stored setting.
    for (int i = 0; i < 100; ++i) {
        std::wstring text = (i % 2) ? first : second;
        globals->SetDownloadPath(text);
        globals->SetUserCopy((i % 2) ? userA : userB);
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(globals->GetDownloadPath(), first);
    EXPECT_EQ(Configured(L"DownLoadPath"), first);
}

}  // namespace
