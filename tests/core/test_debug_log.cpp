/*
 * Tests the debug log, which DebugLogA and DebugLogW write to qvrswork.log in the scratch folder,
 * each message behind a bracketed time prefix. Each test's SetUp first creates an empty
 * writelogg.log and then calls InitLogFiles on the folder. The quiet-folder test shows that a
 * folder without that file gets no log at all. The tests cover CRLF line ends, code page 936 text,
 * the length limit, roll-over to a time-named file and whole lines under many threads. They also
 * check the separate main log, log.txt, written through the shared "main" CLogUtil instance.
 */
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_log.h"
#include "log_util.h"
#include "standin_fixture.h"

namespace {

namespace fs = std::filesystem;

// Matches a prefix such as "[2024-01-02 03:04:05 0123] ": a date, a time with colons and a
// four-digit field, then one space.
const std::regex kPrefix(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{4}\] )");

class DebugLogTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // The marker must exist before InitLogFiles runs, because the quiet-folder test shows that
        // the same calls write nothing without it.
        testsupport::WriteFileBytes(Scratch() + "/writelogg.log", "");
        InitLogFiles(Folder());
    }
    void TearDown() override {
        // The default threshold is restored before logging is switched off, so a test that lowered
        // it cannot shorten the next test's log.
        SetDebugLogRollOverBytes(kDebugLogRollOverBytes);
        // Pointing the log at a folder with no marker in it keeps stray messages out of the
        // scratch folder after the test ends.
        InitLogFiles(win32::ToWindowsPath(Scratch() + "/none"));  // logging off again
        StandinTest::TearDown();
    }
    std::wstring Folder() const { return win32::ToWindowsPath(Scratch()); }
    std::string Log() const { return testsupport::ReadFileBytes(Scratch() + "/qvrswork.log"); }
    // The log's lines with their prefixes checked and removed.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        std::string text = Log();
        // A message runs from the end of one prefix to the start of the next prefix, or to the end
        // of the file, so one with inner line breaks such as "a\r\nb\r\n" is one entry. Text
        // before the first prefix is ignored.
        for (std::sregex_iterator it(text.begin(), text.end(), kPrefix), end; it != end; ++it) {
            auto next = std::next(it);
            size_t start = it->position() + it->length();
            size_t stop = next == end ? text.size() : next->position();
            messages.push_back(text.substr(start, stop - start));
        }
        return messages;
    }
};

TEST_F(DebugLogTest, EveryLineEndIsExactlyOneCrLf) {
    struct Case {
        const char* message;
        const char* stored;
    } cases[] = {
        {"abc\r\n", "abc\r\n"},
        {"abc\n", "abc\r\n"},
        {"a\nb\r\n", "a\r\nb\r\n"},
        {"two\r\n\r\n", "two\r\n\r\n"},
    };
    for (const Case& c : cases) {
        DebugLogA("%s", c.message);
        // %S hands the same narrow message to the wide function, so both paths get identical
        // input.
        DebugLogW(L"%S", c.message);
    }
    std::vector<std::string> messages = Messages();
    // Each case is logged twice, so messages i and i+1 both belong to cases[i / 2]. For example,
    // messages 4 and 5 come from "a\nb\r\n" and must read "a\r\nb\r\n".
    ASSERT_EQ(messages.size(), 2 * std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i], cases[i / 2].stored) << i;
    }
    // A CR that is already in place must not gain a second CR in front of its LF.
    EXPECT_EQ(Log().find("\r\r"), std::string::npos);
}

TEST_F(DebugLogTest, TextIsStoredInCodePage936) {
    // The wide message is converted to code page 936. The narrow one is already 936 bytes and must
    // be stored unchanged.
    DebugLogW(L"下载路径%s\r\n", L"D:\\下载\\");
    DebugLogA("%s\r\n", win32::Narrow(L"当前渠道", 936).c_str());
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], win32::Narrow(L"下载路径D:\\下载\\\r\n", 936));
    EXPECT_EQ(messages[1], win32::Narrow(L"当前渠道\r\n", 936));
}

TEST_F(DebugLogTest, MessagesAbove10240CharactersAreDroppedWhole) {
    // 10240 characters is the longest message kept. At 10241 the whole message is dropped rather
    // than cut, so only two of the four messages remain.
    for (size_t length : {10240u, 10241u}) {
        std::string narrow(length, 'n');
        std::wstring wide(length, L'w');
        DebugLogA("%s", narrow.c_str());
        DebugLogW(L"%s", wide.c_str());
    }
    DebugLogA("");  // empty: nothing
    DebugLogA(nullptr);
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::string(10240, 'n'));
    EXPECT_EQ(messages[1], std::string(10240, 'w'));
}

TEST_F(DebugLogTest, WithoutTheMarkerNeitherLogWritesAnything) {
    const std::string quiet = Scratch() + "/quiet";
    fs::create_directory(quiet);
    const std::wstring folder = win32::ToWindowsPath(quiet);
    std::shared_ptr<Korvix::CLogUtil> main = Korvix::CLogUtil::GetInstance(L"main");
    // The shared instance is disabled first, so only the marker check in EnableMainLog decides
    // whether it logs. LogA returns 0 for a message not written and 1 for one written.
    main->SetEnabled(0);
    InitLogFiles(folder);
    EnableMainLog(folder);
    DebugLogA("narrow\r\n");
    DebugLogW(L"wide\r\n");
    EXPECT_EQ(main->LogA("main\r\n"), 0);
    // An empty folder proves that neither log file was even created.
    EXPECT_TRUE(fs::is_empty(quiet));
}

TEST_F(DebugLogTest, MainLogStartsEmptyAndEndsEachLineWithOneCrLf) {
    // Text left in log.txt must be gone after EnableMainLog, so the log starts empty.
    testsupport::WriteFileBytes(Scratch() + "/log.txt", "left over from the last run\r\n");
    EnableMainLog(Folder());
    std::shared_ptr<Korvix::CLogUtil> main = Korvix::CLogUtil::GetInstance(L"main");
    EXPECT_EQ(main->LogA("abc\r\n"), 1);
    EXPECT_EQ(main->LogW(L"def\n\n"), 1);
    main->Close();
    std::string text = testsupport::ReadFileBytes(Scratch() + "/log.txt");
    // The main log's time uses dashes rather than colons, and "def\n\n" collapses to a single
    // CRLF. The debug log instead keeps "two\r\n\r\n" as written.
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d-\d\d-\d\d \d{4}\] abc\r\n)"
                                          R"(\[\d{4}-\d\d-\d\d \d\d-\d\d-\d\d \d{4}\] def\r\n)")))
        << text;
}

TEST_F(DebugLogTest, LargeFileMovesOnToATimeNamedFileThatLaterLinesFollow) {
    // With a 100-byte threshold, the loop stops as soon as the file is larger than 100 bytes, so
    // the next message must trigger the roll-over.
    SetDebugLogRollOverBytes(100);
    int written = 0;
    while (Log().size() <= 100) DebugLogA("base-%d\r\n", written++);
    DebugLogA("after-1\r\n");
    DebugLogA("after-2\r\n");

    EXPECT_EQ(Log().find("after"), std::string::npos);
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        std::string name = entry.path().filename().string();
        if (name != "qvrswork.log" && name != "writelogg.log") others.push_back(name);
    }
    // Exactly one extra file is allowed, so both later lines share the new file instead of each
    // one rolling over again.
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(std::regex_match(others[0], std::regex(R"(\[\d{14}\]qvrswork\.log)"))) << others[0];
    std::string next = testsupport::ReadFileBytes(Scratch() + "/" + others[0]);
    EXPECT_NE(next.find("after-1\r\n"), std::string::npos);
    EXPECT_NE(next.find("after-2\r\n"), std::string::npos);
}

// 8 threads each write 50 lines, 400 in all. A line broken by another thread would fail the
// whole-line match or change the count.
TEST_F(DebugLogTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) DebugLogW(L"thread %d line %03d end\r\n", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), size_t(kThreads * kLines));
    for (const std::string& message : messages) {
        EXPECT_TRUE(std::regex_match(message, std::regex(R"(thread \d line \d{3} end\r\n)")))
            << message;
    }
}

}  // namespace
