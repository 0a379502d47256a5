#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deploy_settings.h"
#include "standin_fixture.h"
#include "statistics_client.h"
#include "win32/standin.h"

namespace {

// The key whose InstallStat value the static callbacks write, under HKEY_LOCAL_MACHINE.
const wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846";

// Lowers only ASCII letters; the tests use it to pass the installation identifier in another
// letter case.
std::wstring Lower(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    }
    return text;
}

// Each test loads its own copy of the stand-in library from its own folder,
// so the library's handles and its record file start empty.
class StatisticsClientTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        folder_ = Scratch() + "/program";
        std::filesystem::create_directories(folder_);
        // The callback cases compare against this event name, so it has to be set.
        ASSERT_FALSE(GetDeploySettings().installationEvent.empty());
    }

    void InstallLibrary() {
        std::filesystem::copy_file(testsupport::HelperPath("libTallyo.so"),
                                   folder_ + "/libTallyo.so");
    }
    std::string LibraryFile() const { return folder_ + "/libTallyo.so"; }

    // Both helpers give the client a sleep function that records each requested wait in sleeps_
    // instead of waiting.
    StatisticsClient MakeClient() {
        return StatisticsClient(win32::ToWindowsPath(folder_),
                                [this](DWORD ms) { sleeps_.push_back(ms); });
    }
    std::unique_ptr<StatisticsClient> NewClient() {
        return std::make_unique<StatisticsClient>(win32::ToWindowsPath(folder_),
                                                  [this](DWORD ms) { sleeps_.push_back(ms); });
    }

    std::vector<std::string> RecordLines() const {
        std::istringstream in(testsupport::ReadFileBytes(folder_ + "/tallyo-events.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Gives nullopt when the key cannot be opened or holds no InstallStat value; otherwise the
    // value, which must be a REG_DWORD.
    static std::optional<DWORD> InstallStat() {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != 0) {
            return std::nullopt;
        }
        DWORD type = 0, value = 0, size = sizeof value;
        LSTATUS status = ::RegQueryValueExW(key, L"InstallStat", nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS) return std::nullopt;
        EXPECT_EQ(type, DWORD(REG_DWORD));
        return value;
    }

    static const std::wstring& Installation() { return GetDeploySettings().installationEvent; }

    std::string folder_;
    std::vector<DWORD> sleeps_;
};

// A missing file and a file that is not a library both make Init fail. AddInfo then returns 0, and
// no wait is requested in either case.
TEST_F(StatisticsClientTest, WithoutAUsableLibraryEventsAreDropped) {
    struct Case {
        const char* name;
        const char* fileContent;  // null: no library file at all
    };
    const Case cases[] = {{"missing", nullptr}, {"not a library", "MZ not really"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(LibraryFile());
        if (c.fileContent) testsupport::WriteFileBytes(LibraryFile(), c.fileContent);
        sleeps_.clear();
        auto client = NewClient();
        EXPECT_FALSE(client->Init(nullptr));
        EXPECT_EQ(client->AddInfo(GetDeploySettings().startEvent.c_str(), L"Folioka办公启动"), 0);
        EXPECT_EQ(client->AddInfo(GetDeploySettings().loginEvent.c_str(), L"Folioka办公登陆"), 0);
        EXPECT_TRUE(sleeps_.empty());
    }
}

TEST_F(StatisticsClientTest, CreatesWithDefaultsAndRecordsEventsAndDelete) {
    InstallLibrary();
    struct Case {
        bool withParams;
        StatisticsInitParams params;
        const char* created;
    };
    // Null parameters and all-empty ones give the same create line. A null name or channel becomes
    // QVRSWorkKD or default, and a fourth field of 0 becomes 5, while the third field is kept as
    // given. So {"QVRSWorkKD", nullptr, -1, 0} gives default, -1 and 5.
    const Case cases[] = {
        {false, {}, "create\tQVRSWorkKD\tdefault\t0\t5"},
        {true, {nullptr, nullptr, 0, 0}, "create\tQVRSWorkKD\tdefault\t0\t5"},
        {true, {"OtherApp", "ch01", 3, 9}, "create\tOtherApp\tch01\t3\t9"},
        {true, {"QVRSWorkKD", nullptr, -1, 0}, "create\tQVRSWorkKD\tdefault\t-1\t5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        std::filesystem::remove(folder_ + "/tallyo-events.log");
        StatisticsClient client = MakeClient();
        ASSERT_TRUE(client.Init(c.withParams ? &c.params : nullptr));
        const std::wstring& start = GetDeploySettings().startEvent;
        const std::wstring& login = GetDeploySettings().loginEvent;
        EXPECT_EQ(client.AddInfo(start.c_str(), L"Folioka办公启动"), 1);
        EXPECT_EQ(client.AddInfo(login.c_str(), L"Folioka办公登陆"), 1);
        client.Shutdown();

        std::vector<std::string> lines = RecordLines();
        ASSERT_EQ(lines.size(), 4u);
        std::string prefix = std::string(c.created) + "\thandle ";
        // rfind at position 0 is a starts-with test. The rest of the first line is the handle,
        // which both event lines and the delete must repeat.
        ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        std::string handle = "handle " + lines[0].substr(prefix.size());
        EXPECT_EQ(lines[1],
                  "event\t" + handle + "\t" + win32::ToUtf8(start) + "\tFolioka办公启动\tresult 1");
        EXPECT_EQ(lines[2],
                  "event\t" + handle + "\t" + win32::ToUtf8(login) + "\tFolioka办公登陆\tresult 1");
        EXPECT_EQ(lines[3], "delete\t" + handle);
    }
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(StatisticsClientTest, LockedLibraryIsRetriedTenTimesHalfASecondApart) {
    InstallLibrary();
    struct Case {
        const char* name;
        DWORD share;
        size_t releaseAtSleep;  // 0: held throughout
        bool loaded;
        size_t sleeps;
    };
    // A file held without shared reading makes Init fail after ten waits of 500 ms. Releasing it
    // during the third wait lets the next attempt load, with three waits recorded. A holder that
    // shares reading does not block loading at all.
    const Case cases[] = {
        {"held without sharing reads", 0, 0, false, 10},
        {"released during the third wait", 0, 3, true, 3},
        {"held by a reader that shares reading", FILE_SHARE_READ, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE file = ::CreateFileW(win32::ToWindowsPath(LibraryFile()).c_str(), GENERIC_READ,
                                    c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<DWORD> sleeps;
        StatisticsClient client(win32::ToWindowsPath(folder_), [&](DWORD ms) {
            sleeps.push_back(ms);
            // A releaseAtSleep of 0 never matches, because the count is at least 1 after the push,
            // so those files stay held through every wait.
            if (sleeps.size() == c.releaseAtSleep) {
                ::CloseHandle(file);
                // Nulling the handle keeps the close after Init from closing it a second time.
                file = nullptr;
            }
        });
        EXPECT_EQ(client.Init(nullptr), c.loaded);
        EXPECT_EQ(sleeps, std::vector<DWORD>(c.sleeps, 500));
        if (file) ::CloseHandle(file);
        client.Shutdown();
    }
}

TEST_F(StatisticsClientTest, CallbacksRecordTheInstallationState) {
    struct Case {
        const char* name;
        bool resultCallback;
        int flag;
        std::wstring id;
        std::optional<DWORD> expected;
    };
    // An event with the installation identifier, in any letter case, writes 1. A result with a
    // nonzero flag, negative included, writes 2. A zero flag or another identifier writes nothing,
    // and both callbacks return 1 in every case.
    const Case cases[] = {
        {"event, same identifier", false, 0, Installation(), 1},
        {"event, identifier in other case", false, 0, Lower(Installation()), 1},
        {"event, another identifier", false, 0, GetDeploySettings().startEvent, std::nullopt},
        {"result, flag 0", true, 0, Installation(), std::nullopt},
        {"result, flag 1, other case", true, 1, Lower(Installation()), 2},
        {"result, negative flag", true, -1, Installation(), 2},
        {"result, another identifier", true, 1, GetDeploySettings().loginEvent, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
        int result = c.resultCallback
                         ? StatisticsClient::OnEventResultCallback(c.flag, c.id.c_str(), 0, 0)
                         : StatisticsClient::OnEventCallback(c.id.c_str(), 0, 0);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(InstallStat(), c.expected);
    }
}

TEST_F(StatisticsClientTest, RefusedUninstallKeyIsSkippedQuietly) {
    // With the key refused, both callbacks still return 1 and write nothing, as the read after
    // lifting the refusal confirms.
    win32::SetRegistryKeyRefused(HKEY_LOCAL_MACHINE, kUninstallKey, 0, true);
    EXPECT_EQ(StatisticsClient::OnEventCallback(Installation().c_str(), 0, 0), 1);
    EXPECT_EQ(StatisticsClient::OnEventResultCallback(1, Installation().c_str(), 0, 0), 1);
    win32::SetRegistryKeyRefused(HKEY_LOCAL_MACHINE, kUninstallKey, 0, false);
    EXPECT_EQ(InstallStat(), std::nullopt);
}

TEST_F(StatisticsClientTest, LibraryCallsBackThroughTheCreatedHandle) {
    InstallLibrary();
    testsupport::WriteFileBytes(folder_ + "/tallyo.ini",
                                "[Callbacks]\nTrigger=" + win32::ToUtf8(Installation()) +
                                    "\nIdentifier=" + win32::ToUtf8(Lower(Installation())) +
                                    "\nEvent=1\nResultFlag=1\n");
    StatisticsClient client = MakeClient();
    ASSERT_TRUE(client.Init(nullptr));
    EXPECT_EQ(client.AddInfo(GetDeploySettings().startEvent.c_str(), L"Folioka办公启动"), 1);
    EXPECT_EQ(InstallStat(), std::nullopt);
    EXPECT_EQ(client.AddInfo(Installation().c_str(), L"installed"), 1);
    EXPECT_EQ(InstallStat(), 2u);  // the event wrote 1, its result then 2

    std::vector<std::string> lines = RecordLines();
    // Create and the two event lines come first, and the two callbacks come last, each returning
    // 1.
    ASSERT_EQ(lines.size(), 5u);
    std::string id = win32::ToUtf8(Lower(Installation()));
    EXPECT_EQ(lines[3], "callback-event\t" + id + "\treturned 1");
    EXPECT_EQ(lines[4], "callback-result\t1\t" + id + "\treturned 1");
}

// The late AddInfo returns 0 and logs nothing, so this block leaves exactly two lines: create and
// one delete.
TEST_F(StatisticsClientTest, AfterShutdownNothingReachesTheLibrary) {
    InstallLibrary();
    {
        StatisticsClient client = MakeClient();
        ASSERT_TRUE(client.Init(nullptr));
        client.Shutdown();
        EXPECT_EQ(client.AddInfo(GetDeploySettings().startEvent.c_str(), L"late"), 0);
        client.Shutdown();
    }  // destruction repeats the shutdown with nothing left to delete
    std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("delete\t", 0), 0u);

    {
        StatisticsClient client = MakeClient();
        ASSERT_TRUE(client.Init(nullptr));
    }  // never shut down: destruction deletes the handle
    lines = RecordLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("delete\t", 0), 0u);
    EXPECT_EQ(lines[3].find("unknown"), std::string::npos);
}

TEST_F(StatisticsClientTest, ShutdownRacingSendsNeverPassesADeletedHandle) {
    InstallLibrary();
    StatisticsClient client = MakeClient();
    ASSERT_TRUE(client.Init(nullptr));
    const std::wstring& start = GetDeploySettings().startEvent;

    // Every sender keeps sending until the client refuses one, so the
    // shutdown always lands in the middle of the sends however the threads
    // are scheduled; the main thread shuts down once some sends got through.
    constexpr int kThreads = 4;
    constexpr int kSendsBeforeShutdown = 100;
    // sent counts every attempt, accepted sums the results, and refusedEarly counts refusals seen
    // while no shutdown had begun.
    std::atomic<int> sent{0};
    std::atomic<int> accepted{0};
    std::atomic<int> refusedEarly{0};
    std::atomic<bool> shutDown{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&] {
            for (;;) {
                // The flag is read before the send as well as after it, so a refusal counts as
                // early only if shutdown had begun at neither moment.
                bool afterShutdown = shutDown.load();
                int result = client.AddInfo(start.c_str(), L"race");
                accepted += result;
                ++sent;
                if (result == 0) {
                    if (!afterShutdown && !shutDown.load()) ++refusedEarly;
                    break;
                }
            }
            ++finished;
        });
    }
    // Also stops waiting once every sender has finished, so if all threads were refused early the
    // main thread cannot spin forever.
    while (sent.load() < kSendsBeforeShutdown && finished.load() < kThreads)
        std::this_thread::yield();
    shutDown = true;
    client.Shutdown();
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(refusedEarly.load(), 0) << "a send was refused before the shutdown";
    EXPECT_GE(accepted.load(), kSendsBeforeShutdown);

    std::vector<std::string> lines = RecordLines();
    ASSERT_FALSE(lines.empty());
    size_t events = 0;
    bool deleted = false;
    // Each accepted send must appear as exactly one event line, all before the delete, and no line
    // may contain unknown.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
        if (line.rfind("event\t", 0) == 0) {
            EXPECT_FALSE(deleted) << "event after delete";
            ++events;
        }
        if (line.rfind("delete\t", 0) == 0) deleted = true;
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(int(events), accepted.load());
}

}  // namespace
