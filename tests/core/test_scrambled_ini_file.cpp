/*
 * Exercises the scrambled settings-file layer: byte scrambling with a repeating key, key choice by
 * file extension from the deploy settings, and reading and writing INI values through scrambled
 * files. It also covers failure reporting, removal of line breaks from values, truncation of long
 * values, owner-only permissions, per-file mutex names, concurrent writers and keeping values out
 * of logs. Each test works in the fixture's scratch folder: it writes bytes through POSIX paths
 * and calls the library with the same paths in Windows form. Accesses go through plain copies
 * beside the settings file, which are reported to an observer; several tests list the folder
 * afterwards to show that none remain.
 */
#include <sys/stat.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug_log.h"
#include "deploy_settings.h"
#include "log_util.h"
#include "scrambled_ini_file.h"
#include "standin_fixture.h"

namespace {

using ScrambledIniFile::ScrambleKey;
namespace fs = std::filesystem;

// Folder holding the golden fixture files, set by the build.
const std::string kFixtures = TEST_FIXTURE_DIR;

// Returns the permission bits of a file, or all ones when stat fails, a value that can never equal
// 0600.
unsigned ModeOf(const std::string& posixPath) {
    struct stat info {};
    if (::stat(posixPath.c_str(), &info) != 0) return 0xFFFFFFFFu;
    return info.st_mode & 0777;
}

// Lists bare entry names; tests compare the result only with empty or single-entry lists, so the
// iteration order never matters.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Copies the four deploy key bytes to the front of a zeroed ScrambleKey; any remaining entries
// stay zero.
ScrambleKey DeployKey(const std::array<BYTE, 4>& bytes) {
    ScrambleKey key{};
    for (size_t i = 0; i < bytes.size(); ++i) key[i] = bytes[i];
    return key;
}

class ScrambledIniFileTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        // Clears the observer so that a lambda capturing a finished test's locals is never called
        // later.
        ScrambledIniFile::SetPlainCopyObserver(nullptr);
        StandinTest::TearDown();
    }
    std::string PosixFile(const std::string& name) const { return Scratch() + "/" + name; }
    std::wstring WinFile(const std::string& name) const {
        return win32::ToWindowsPath(PosixFile(name));
    }
    // Scrambles `bytes` through a file and returns the file's new content.
    std::string Scramble(const std::string& bytes, const ScrambleKey& key) {
        // Every call reuses in.bin and out.bin, so each call overwrites the files of the previous
        // one.
        testsupport::WriteFileBytes(PosixFile("in.bin"), bytes);
        EXPECT_TRUE(ScrambledIniFile::ScrambleFile(WinFile("in.bin"), key, WinFile("out.bin")));
        return testsupport::ReadFileBytes(PosixFile("out.bin"));
    }
};

TEST_F(ScrambledIniFileTest, KeyBytesRunInAPeriodOfFiveAndScramblingIsItsOwnInverse) {
    // Scrambling zeros exposes the key stream directly: with key 1, 2, 4, 8 the output repeats 01
    // 02 04 08 01 every five bytes.
    const std::string zeros(12, '\0');
    struct Case {
        ScrambleKey key;
        std::string expected;
    } cases[] = {
        {{1, 2, 4, 8}, std::string("\x01\x02\x04\x08\x01\x01\x02\x04\x08\x01\x01\x02", 12)},
        {{}, zeros},  // no key: a plain copy
    };
    for (const Case& c : cases) {
        std::string scrambled = Scramble(zeros, c.key);
        EXPECT_EQ(scrambled, c.expected);
        EXPECT_EQ(Scramble(scrambled, c.key), zeros);
    }
}

TEST_F(ScrambledIniFileTest, KeyChoiceFollowsTheExtensionIgnoringCase) {
    const DeploySettings& deploy = GetDeploySettings();
    // The test needs deploy settings with a DPT key; if there is none, the message says why the
    // test stopped.
    ASSERT_NE(deploy.scrambleKeyDpt[0], 0) << "deploy.ini beside the tests is needed";
    ScrambleKey untouched{};
    // The 0xEE filler shows whether GetScrambleKey touched the key: for an unknown extension the
    // key must come back unchanged.
    untouched.fill(0xEE);
    struct Case {
        const wchar_t* extension;
        ScrambleKey expected;
    } cases[] = {
        {L"dpt", DeployKey(deploy.scrambleKeyDpt)},
        {L"DPT", DeployKey(deploy.scrambleKeyDpt)},
        {L"Map", DeployKey(deploy.scrambleKeyMap)},
        {L"udL", DeployKey(deploy.scrambleKeyUdl)},
        {L"ini", untouched},
        {L"", untouched},
    };
    for (const Case& c : cases) {
        ScrambleKey key{};
        key.fill(0xEE);
        // DeployKey fills only the first four bytes and zeroes the rest, so known extensions start
        // from a zeroed key and whole arrays can be compared.
        if (c.expected != untouched) key = {};
        ScrambledIniFile::GetScrambleKey(c.extension, key);
        // The extension is narrowed by truncating each wide character, which is enough for these
        // ASCII names in the failure message.
        EXPECT_EQ(key, c.expected) << std::string(c.extension, c.extension + wcslen(c.extension));
    }
}

TEST_F(ScrambledIniFileTest, GoldenFileUnscramblesReadsAndRewritesByteForByte) {
    // The golden pair is a scrambled file and its plain text, equal in length because scrambling
    // keeps the size.
    const std::string golden = testsupport::ReadFileBytes(kFixtures + "/config_golden.dpt");
    const std::string plain = testsupport::ReadFileBytes(kFixtures + "/config_golden.ini");
    ASSERT_EQ(golden.size(), plain.size());
    ASSERT_GT(plain.size(), 10u);
    ScrambleKey key{};
    ScrambledIniFile::GetScrambleKey(L"dpt", key);
    // Scrambling with the DPT key converts each file of the pair into the other.
    EXPECT_EQ(Scramble(golden, key), plain);
    EXPECT_EQ(Scramble(plain, key), golden);

    testsupport::WriteFileBytes(PosixFile("config.dpt"), golden);
    const std::wstring settings = WinFile("config.dpt");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"Config", L"DownLoadPath", L"D:\\QvrsWork\\下载\\"},
        {L"Set", L"KDToken", L"kd-4f1c9b27e65b0c2a"},
        {L"UserInfo", L"user_name", L"测试用户"},
        {L"UserInfo", L"userlist", L""},
        {L"UserInfo", L"token_access", L""},  // missing key
    };
    // Reads work straight on the scrambled file, covering wide non-ASCII values and an empty
    // value; a missing key also reads as empty.
    for (const Case& c : cases) {
        EXPECT_EQ(ScrambledIniFile::ReadConfigString(c.section, c.key, settings), c.expected);
    }
    // A present integer reads as its value, while a missing key in a readable file reads as 0.
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"UserInfo", L"nRemember", settings), 1);
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"UserInfo", L"bvip_missing", settings), 0);
    // Storing a value the file already holds changes no byte.
    ASSERT_TRUE(
        ScrambledIniFile::WriteConfigString(L"Set", L"KDToken_Time", L"1700000000", settings));
    // Comparing the whole file, not just the value, catches any reordering or line-ending change
    // made by the rewrite.
    EXPECT_EQ(testsupport::ReadFileBytes(PosixFile("config.dpt")), golden);
}

TEST_F(ScrambledIniFileTest, MissingFileReadsAsDefaultsAndAWriteCreatesIt) {
    const std::wstring settings = WinFile("config.dpt");
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), L"");
    // A failed read leaves its cause in the thread's last-error value, here file-not-found.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // ReadConfigInt returns -1 when the file cannot be read, unlike 0 for a missing key.
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"UserInfo", L"nRemember", settings), -1);
    EXPECT_TRUE(FolderNames(Scratch()).empty()) << "a read creates nothing";

    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", L"abc", settings));
    // Only the size is compared because the file is scrambled; it equals the plain INI text with
    // CRLF line ends, so scrambling adds no bytes.
    EXPECT_EQ(testsupport::ReadFileBytes(PosixFile("config.dpt")).size(),
              std::string("[Set]\r\nKDToken=abc\r\n").size());
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), L"abc");
    // A missing key in an existing file reads as 0.
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"Set", L"Other", settings), 0);
}

TEST_F(ScrambledIniFileTest, UnopenableFilesAreReportedAndLeaveNothingBehind) {
    // A folder where the settings file should be: it exists but cannot be opened.
    fs::create_directory(PosixFile("config.dpt"));
    const std::wstring settings = WinFile("config.dpt");
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), L"");
    // Opening a folder fails with an error other than file-not-found, which keeps the two causes
    // apart.
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_NE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"UserInfo", L"nRemember", settings), -1);
    // Writes fail as well, and the listing shows that no plain copy or temporary file was left
    // beside the folder.
    EXPECT_FALSE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", L"abc", settings));
    EXPECT_EQ(FolderNames(Scratch()), std::vector<std::string>{"config.dpt"});

    ScrambleKey key{};
    // ScrambleFile reports a missing source through last-error.
    EXPECT_FALSE(ScrambledIniFile::ScrambleFile(WinFile("absent.dpt"), key, WinFile("out.bin")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    testsupport::WriteFileBytes(PosixFile("in.bin"), "data");
    // An output path inside a folder that does not exist also makes ScrambleFile fail.
    EXPECT_FALSE(
        ScrambledIniFile::ScrambleFile(WinFile("in.bin"), key, WinFile("no-folder\\out.bin")));
    // A write into a folder that does not exist fails the same way.
    EXPECT_FALSE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", L"abc",
                                                     WinFile("no-folder\\config.dpt")));
}

TEST_F(ScrambledIniFileTest, LineBreaksInAValueAreLeftOut) {
    const std::wstring settings = WinFile("config.dpt");
    // CR and LF are removed from the value before it is stored, so an embedded section header or
    // key line cannot start new INI lines.
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken",
                                                    L"ab\r\n[Evil]\r\nkey=x\nc\r", settings));
    // A second key written afterwards shows that the file's structure still holds.
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken_Time", L"42", settings));
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), L"ab[Evil]key=xc");
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Evil", L"key", settings), L"");
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"Set", L"KDToken_Time", settings), 42);
}

TEST_F(ScrambledIniFileTest, LongValuesReadBackCutTo1023Characters) {
    const std::wstring settings = WinFile("config.dpt");
    // Each length is written and then read back; 1024 and 3000 come back cut to the first 1023
    // characters.
    for (size_t length : {1023u, 1024u, 3000u}) {
        ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"UserInfo", L"user_pic",
                                                        std::wstring(length, L'p'), settings));
        EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"UserInfo", L"user_pic", settings),
                  std::wstring(1023, L'p'));
    }
}

TEST_F(ScrambledIniFileTest, PlainCopiesAndTheSettingsFileAreOwnerOnlyAndCopiesGoAway) {
    // A settings file that others could read becomes owner-only on its next write.
    testsupport::WriteFileBytes(PosixFile("config.dpt"), "");
    ::chmod(PosixFile("config.dpt").c_str(), 0644);
    const std::wstring settings = WinFile("config.dpt");
    std::vector<std::wstring> copies;
    std::vector<unsigned> modes;
    // The observer records each copy's path and its mode at the moment it is reported, so
    // permissions are checked while the copy exists.
    ScrambledIniFile::SetPlainCopyObserver([&](const std::wstring& copy) {
        copies.push_back(copy);
        modes.push_back(ModeOf(win32::ToPosixPath(copy)));
    });
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", L"secret", settings));
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), L"secret");
    // A non-numeric value reads as 0 through ReadConfigInt.
    EXPECT_EQ(ScrambledIniFile::ReadConfigInt(L"Set", L"KDToken", settings), 0);
    // The earlier 0644 mode has become owner read and write only.
    EXPECT_EQ(ModeOf(PosixFile("config.dpt")), 0600u);

    // Three accesses, one write and two reads, give three plain copies.
    ASSERT_EQ(copies.size(), 3u);
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(modes[i], 0600u);
        EXPECT_EQ(fs::path(win32::ToPosixPath(copies[i])).parent_path(), fs::path(Scratch()))
            << "copies live beside the settings file";
        if (i > 0) {
            EXPECT_NE(copies[i], copies[i - 1]) << "each access has its own copy";
        }
    }
    // No copy outlives its access; only the settings file remains.
    EXPECT_EQ(FolderNames(Scratch()), std::vector<std::string>{"config.dpt"});
}

TEST_F(ScrambledIniFileTest, MutexNameFollowsTheFileNotItsSpelling) {
    using ScrambledIniFile::SettingsFileMutexName;
    // The name is a Global-namespace prefix plus 16 hex digits derived from the path, so processes
    // that open the same file share one mutex.
    EXPECT_EQ(SettingsFileMutexName(L"C:\\PROG\\CONFIG.DPT"),
              L"Global\\QVRSWorkConfigKD_77425726F88EB03A");
    // Differences of case and of slash versus backslash give the same name.
    EXPECT_EQ(SettingsFileMutexName(L"c:\\Prog/config.dpt"),
              SettingsFileMutexName(L"C:\\PROG\\CONFIG.DPT"));
    EXPECT_NE(SettingsFileMutexName(L"C:\\PROG\\CONFIG2.DPT"),
              SettingsFileMutexName(L"C:\\PROG\\CONFIG.DPT"));
}

// Two helper processes and two threads each write 40 distinct keys into one file at the same time;
// afterwards all 160 must read back.
TEST_F(ScrambledIniFileTest, ConcurrentWritersInSeveralProcessesAndThreadsLoseNothing) {
    constexpr int kWrites = 40;
    const std::wstring settings = WinFile("config.dpt");
    const std::wstring helper = win32::ToWindowsPath(testsupport::HelperPath("settings_writer"));
    std::vector<PROCESS_INFORMATION> children;
    for (const wchar_t* prefix : {L"p1_", L"p2_"}) {
        // Passes the settings path, a key prefix and the write count on the command line.
        std::wstring commandLine = L"\"" + helper + L"\" \"" + settings + L"\" " + prefix + L" " +
                                   std::to_wstring(kWrites);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info));
        children.push_back(info);
    }
    std::vector<std::thread> threads;
    for (const wchar_t* prefix : {L"t1_", L"t2_"}) {
        // Capturing settings by reference is valid because the threads are joined before the test
        // returns; the prefix pointer is copied.
        threads.emplace_back([&settings, prefix] {
            for (int i = 0; i < kWrites; ++i) {
                std::wstring key = prefix + std::to_wstring(i);
                EXPECT_TRUE(
                    ScrambledIniFile::WriteConfigString(L"Load", key, L"value-" + key, settings));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (PROCESS_INFORMATION& child : children) {
        ASSERT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);  // hang guard
        // Starts at 99 so that a failed GetExitCodeProcess cannot pass as success.
        DWORD exitCode = 99;
        GetExitCodeProcess(child.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    for (const wchar_t* prefix : {L"p1_", L"p2_", L"t1_", L"t2_"}) {
        for (int i = 0; i < kWrites; ++i) {
            std::wstring key = prefix + std::to_wstring(i);
            EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Load", key, settings), L"value-" + key);
        }
    }
    // No plain copies or temporary files remain after all writers finish.
    EXPECT_EQ(FolderNames(Scratch()), std::vector<std::string>{"config.dpt"});
}

TEST_F(ScrambledIniFileTest, ValuesNeverReachTheLogsOrTheDebugOutput) {
    const std::wstring folder = win32::ToWindowsPath(Scratch());
    testsupport::WriteFileBytes(PosixFile("writelogg.log"), "");
    // Both logs are pointed at the scratch folder so the test can read them afterwards.
    InitLogFiles(folder);
    EnableMainLog(folder);
    std::wstring debugOutput;
    // Collects all debug output text so it can be searched for the secret.
    win32::SetDebugOutputCapture([&](const std::wstring& text) { debugOutput += text; });

    const std::wstring secret = L"kd-secret-7d1e0a";
    const std::wstring settings = WinFile("config.dpt");
    ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", secret, settings));
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", settings), secret);
    fs::create_directory(PosixFile("broken.dpt"));  // the failure paths log
    EXPECT_FALSE(
        ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", secret, WinFile("broken.dpt")));
    EXPECT_EQ(ScrambledIniFile::ReadConfigString(L"Set", L"KDToken", WinFile("broken.dpt")), L"");
    std::shared_ptr<Korvix::CLogUtil> mainLogger = Korvix::CLogUtil::GetInstance(L"main");
    // A marker line written after the accesses proves the main log was active, so a missing secret
    // means it was never logged.
    mainLogger->LogA("after the settings accesses\r\n");
    // The logger is closed and disabled before its file is read.
    mainLogger->Close();
    mainLogger->SetEnabled(0);
    win32::SetDebugOutputCapture(nullptr);

    const std::string appLog = testsupport::ReadFileBytes(PosixFile("qvrswork.log"));
    const std::string mainLog = testsupport::ReadFileBytes(PosixFile("log.txt"));
    // The failed accesses must have logged something, which shows that the log file was being
    // written during the accesses.
    EXPECT_NE(appLog.find("cannot open"), std::string::npos) << "the failures were logged";
    EXPECT_NE(mainLog.find("after the settings"), std::string::npos);
    // The log files are narrow text, so the secret is searched for in narrow form.
    const std::string narrowSecret = win32::Narrow(secret);
    for (const std::string* text : {&appLog, &mainLog}) {
        EXPECT_EQ(text->find(narrowSecret), std::string::npos);
    }
    EXPECT_EQ(debugOutput.find(secret), std::wstring::npos);
}

}  // namespace
