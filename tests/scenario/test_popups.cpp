// Pop-ups of the catalogue: a person's click on a link that opens a new
// window, or on a block whose script opens one (at once, or later on its
// own), hands a web address to the shell (the system's browser) once, and
// nothing else to it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "main_program_fixture.h"
#include "private_x_server.h"
#include "real_input.h"
#include "screen_reading.h"

namespace scenario {
namespace {

// The page's blocks, each 120 pixels high, one below the other from the top
// of the browser (52 pixels below the client area's top).
constexpr uint32_t kBlockColour = 0x12AB34;
constexpr int kBrowserTop = 52;
constexpr int kBlockHeight = 120;

class PopupTest : public mainprogram::MainProgramTest {
protected:
    void SetUp() override {
        if (!testsupport::UsePrivateXServer()) GTEST_SKIP() << "no X server of the test's own";
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        input_ = std::make_unique<testsupport::RealInput>();
        ASSERT_TRUE(input_->Ready()) << "the X server has no test extension";
    }

    // The shell's opens so far, one "verb<TAB>file..." line each.
    std::vector<std::string> ShellOpens() const {
        std::vector<std::string> lines;
        std::istringstream record(testsupport::ReadFileBytes(ShellRecordFile()));
        for (std::string line; std::getline(record, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    void ClickBlock(int index) {
        const POINT at = OnScreen(
            MainWindow(), POINT{300, kBrowserTop + index * kBlockHeight + kBlockHeight / 2});
        input_->Click(at.x, at.y);
    }

    std::unique_ptr<testsupport::RealInput> input_;
};

TEST_F(PopupTest, OnlyWebAddressesOfNewWindowsReachTheShellOnceEach) {
    const char* const blocks[] = {
        "<a target='_blank' href='file:///etc/passwd'>file</a>",
        "<a target='_blank' href='javascript:void(0)'>script</a>",
        "<a target='_blank' href='http://example.com/linked'>web</a>",
        "<a href='#' onclick=\"window.open('http://example.com/opened');return false\">open</a>",
        "<a href='#' onclick=\"setTimeout(function () { window.open('http://example.com/later') "
        "}, 1500);return false\">later</a>",
    };
    std::string html =
        "<!DOCTYPE html><html><head><style>body{margin:0}a{display:block;height:120px;"
        "background:#12AB34;color:#12AB34}</style></head><body>";
    for (const char* block : blocks) html += block;
    html += "</body></html>";
    ASSERT_TRUE(ServeStartPage(html));
    testsupport::WriteFileBytes(ShellRecordFile(), "");

    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    const RECT page = OnScreen(MainWindow(), RECT{0, kBrowserTop, 600, kBrowserTop + 5 * 120});
    ASSERT_TRUE(WaitUntil([&] { return CountColour(page, kBlockColour) > 500 * 400; }))
        << "the page's blocks are not on the screen";

    // The two that must not reach the shell go first: once the web
    // addresses that follow are there, the first two had their turn.
    for (int i = 0; i < 5; ++i) ClickBlock(i);
    const std::string linked = "open\thttp://example.com/linked\t\t\t1";
    const std::string opened = "open\thttp://example.com/opened\t\t\t1";
    const std::string later = "open\thttp://example.com/later\t\t\t1";
    std::vector<std::string> opens;
    ASSERT_TRUE(WaitUntil([&] {
        opens = ShellOpens();
        return opens.size() >= 3;
    })) << "the shell was asked "
        << ShellOpens().size() << " times";
    EXPECT_EQ(opens, (std::vector<std::string>{linked, opened, later}));
    // The page stays where it was: no window or page of its own opened.
    EXPECT_TRUE(WaitUntil([&] { return CountColour(page, kBlockColour) > 500 * 400; }));

    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(ShellOpens().size(), 3u);
}

}  // namespace
}  // namespace scenario
