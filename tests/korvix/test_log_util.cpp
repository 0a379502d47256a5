/*
 * Checks CLogUtil. The fixture opens a fresh logger on a nested file in the scratch folder, and
 * each test logs through LogA or LogW and then reads that file back as raw bytes. Expected
 * contents are built as regular expressions because a stamped line starts with a prefix that
 * varies from run to run. The tests cover line-end normalising, the time-stamp, enable and sink
 * switches, code-page conversion of wide text, one logger per name, and whole lines written from
 * many threads.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_util.h"
#include "standin_fixture.h"

namespace {

using Korvix::CLogUtil;

// Matches the stamp at the start of a stamped line: a bracketed date, a time with hyphens between
// its fields, four more digits and a space. It is joined into larger patterns, so it must stay a
// valid regex fragment.
const std::string kPrefix = R"(\[\d{4}-\d\d-\d\d \d\d-\d\d-\d\d \d{4}\] )";

class LogUtilTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        logger_ = std::make_shared<CLogUtil>();
        // Debugger output is switched off so logged text goes only to the file.
        logger_->SetDebugOutput(0);
        ASSERT_TRUE(logger_->Open(win32::ToWindowsPath(Scratch()) + L"\\logs\\deep\\log.txt"));
        // Loggers start disabled (see the registry test), and a disabled logger returns 0 and
        // writes nothing, so this must be set before any test logs.
        logger_->SetEnabled(1);
    }
    // Reads the file Open was given, by its POSIX-style scratch path rather than the Windows form.
    std::string File() const {
        return testsupport::ReadFileBytes(Scratch() + "/logs/deep/log.txt");
    }
    std::shared_ptr<CLogUtil> logger_;
};

TEST_F(LogUtilTest, LinesGetThePrefixAndExactlyOneCrLf) {
    struct Case {
        const char* message;
        const char* stored;
    } cases[] = {
        {"abc\r\n", "abc\r\n"},
        {"abc\n\n", "abc\r\n"},
        {"abc", "abc\r\n"},
        {"a\nb\r\n\r\n", "a\r\nb\r\n"},
    };
    std::string expected;
    // Each case is logged in turn and its expected form appended, so the whole file must match in
    // order. For example, "a\nb\r\n\r\n" becomes "a\r\nb\r\n": the inner lone LF turns into CRLF
    // and the trailing run of line ends collapses into one.
    for (const Case& c : cases) {
        // LogA returns 1 for a line it wrote.
        EXPECT_EQ(logger_->LogA("%s", c.message), 1);
        expected += kPrefix + c.stored;
    }
    EXPECT_TRUE(std::regex_match(File(), std::regex(expected))) << File();
}

TEST_F(LogUtilTest, SwitchesChangeTheLine) {
    struct Case {
        int timeStamp;
        int normalize;
        const char* message;
        std::string stored;  // a pattern
    } cases[] = {
        {0, 1, "a", "a"},  // two characters or fewer get no line end
        {0, 1, "ab", "ab"},       {0, 1, "abc\n", "abc\r\n"},
        {0, 0, "abc\n", "abc\n"}, {1, 0, "abc", kPrefix + "abc"},
    };
    std::string expected;
    // The switches are set before every line, so each row's output depends only on its own
    // settings. With the time-stamp off the lines run together in the file, hence one joined
    // pattern.
    for (const Case& c : cases) {
        logger_->SetTimeStamp(c.timeStamp);
        logger_->SetNormalizeLineEnd(c.normalize);
        logger_->LogA("%s", c.message);
        expected += c.stored;
    }
    EXPECT_TRUE(std::regex_match(File(), std::regex(expected))) << File();
}

TEST_F(LogUtilTest, WideTextIsConvertedWithTheKorvixRule) {
    logger_->SetTimeStamp(0);
    // The text is formatted wide first and then converted with the simulated system code page, so
    // the bytes must equal the wide result narrowed the same way.
    EXPECT_EQ(logger_->LogW(L"下载%d\r\n", 7), 1);
    EXPECT_EQ(File(), win32::Narrow(L"下载7\r\n", 936));  // the simulated system is 2052 / 936
}

TEST_F(LogUtilTest, NothingIsWrittenWhenDisabledOrEmpty) {
    // A null format and a format that expands to nothing both return 0.
    EXPECT_EQ(logger_->LogA(nullptr), 0);
    EXPECT_EQ(logger_->LogW(L"%s", L""), 0);
    logger_->SetEnabled(0);
    // Once disabled, both entry points return 0, and the file opened in SetUp stays empty.
    EXPECT_EQ(logger_->LogA("quiet\r\n"), 0);
    EXPECT_EQ(logger_->LogW(L"quiet\r\n"), 0);
    EXPECT_EQ(File(), "");
}

TEST_F(LogUtilTest, SinksFollowTheirSwitchesAndOpenStartsAnEmptyFile) {
    std::wstring debugOutput;
    // Captures what goes to the debugger so that each sink can be checked on its own. The capture
    // is removed before the checks.
    win32::SetDebugOutputCapture([&](const std::wstring& text) { debugOutput += text; });
    logger_->SetDebugOutput(1);
    logger_->SetFileOutput(0);
    logger_->LogA("to the debugger\r\n");
    logger_->SetDebugOutput(0);
    logger_->SetFileOutput(1);
    logger_->LogA("to the file\r\n");
    win32::SetDebugOutputCapture(nullptr);
    EXPECT_NE(debugOutput.find(L"to the debugger\r\n"), std::wstring::npos);
    EXPECT_EQ(debugOutput.find(L"to the file"), std::wstring::npos);
    EXPECT_EQ(File().find("to the debugger"), std::string::npos);
    EXPECT_NE(File().find("to the file\r\n"), std::string::npos);

    // Reopening the same path discards what was written before.
    ASSERT_TRUE(logger_->Open(win32::ToWindowsPath(Scratch()) + L"\\logs\\deep\\log.txt"));
    EXPECT_EQ(File(), "");
}

TEST(LogUtilRegistryTest, OneLoggerPerNameAlsoWhenFirstUsedConcurrently) {
    // The same name gives the same shared object, and another name gives a different one.
    EXPECT_EQ(CLogUtil::GetInstance(L"main"), CLogUtil::GetInstance(L"main"));
    EXPECT_NE(CLogUtil::GetInstance(L"main"), CLogUtil::GetInstance(L"other"));
    EXPECT_FALSE(CLogUtil::GetInstance(L"never enabled")->IsEnabled());
    EXPECT_EQ(CLogUtil::GetInstance(L"never enabled")->LogA("x\r\n"), 0);

    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<std::shared_ptr<CLogUtil>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread counts itself down and then spins until all have arrived, so the sixteen
            // first calls for a new name come as close together as possible. Every result must be
            // the one pointer.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            seen[i] = CLogUtil::GetInstance(L"raced");
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& logger : seen) EXPECT_EQ(logger, seen[0]);
}

TEST_F(LogUtilTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) logger_->LogA("thread %d line %03d end\r\n", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::string text = File();
    std::regex line(kPrefix + R"(thread \d line \d{3} end)");
    size_t count = 0;
    // Splits the file at each CRLF. Every piece must be one complete stamped line, and there must
    // be 8 × 50 = 400 pieces, so a line torn apart by another thread's write fails either the
    // match or the count. Trailing text without a CRLF fails the ASSERT.
    for (size_t start = 0; start < text.size(); ++count) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
        start = end + 2;
    }
    EXPECT_EQ(count, size_t(kThreads * kLines));
}

}  // namespace
