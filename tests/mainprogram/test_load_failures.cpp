// Failed and slow page loads in the running program: the service's catalogue
// or pages host refuses connections (a port in front of it taken down), or
// answers late. The windows show their error pages, "refresh" tries again,
// and the start-up steps (download records, silent login, update check) run
// once, at the first load that succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "../../platform/win32/src/display_internal.h"
#include "main_program_fixture.h"
#include "private_x_server.h"
#include "screen_grab.h"
#include "switchable_port.h"

namespace mainprogram {
namespace {

constexpr char kUpgradeCall[] = "/api/v1/upgrade";
constexpr UINT kOpenOrders = 1684;
constexpr wchar_t kOrdersClass[] = L"CMyOrderFrameClass";
// The "refresh" buttons of the error pages, client coordinates of their
// centres: the main window's and the orders window's.
constexpr POINT kMainRefresh{522, 459};
constexpr POINT kOrdersRefresh{465, 303};
// The button's colours, plain and under the pointer.
constexpr uint32_t kRefreshColour = 0x498AFD;
constexpr uint32_t kRefreshHotColour = 0x6A9FFF;

class LoadFailureTest : public MainProgramTest {
protected:
    // The tests read the screen: a server of the test's own keeps other
    // tests' windows out of it.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display && *display && !win32::detail::DisplayRunning())
            testsupport::UsePrivateXServer();
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        catalogue_ = std::make_unique<SwitchablePort>(Service().Base("catalogue"));
        pages_ = std::make_unique<SwitchablePort>(Service().Base("pages"));
        SetCatalogueHost(catalogue_->Base());
        SetDeployValue("PagesHost", pages_->Base());
        // The program's log is on: it tells the start-up steps apart.
        testsupport::WriteFileBytes(ProgramFolder() + "/writelogg.log", "");
    }

    // The window shows its error page: its "refresh" button is on the
    // screen.
    static bool ErrorPageShown(HWND window, POINT button) {
        if (!window || !::IsWindowVisible(window)) return false;
        POINT at = button;
        ::ClientToScreen(window, &at);
        ScreenPixels grab;
        if (!GrabScreenPixels(RECT{at.x - 50, at.y - 14, at.x + 50, at.y + 14}, grab)) return false;
        int blue = 0;
        for (uint32_t pixel : grab.pixels)
            blue += pixel == kRefreshColour || pixel == kRefreshHotColour;
        return blue > 100 * 28 / 2;
    }
    bool MainErrorPage() const { return ErrorPageShown(MainWindow(), kMainRefresh); }

    // How often the program's log holds the text.
    int Logged(const std::wstring& text) const {
        std::string logs;
        for (const char* name : {"/qvrswork.log", "/log.txt"})
            if (std::filesystem::exists(ProgramFolder() + name))
                logs += testsupport::ReadFileBytes(ProgramFolder() + name);
        // The log is written in code page 936.
        const std::string wanted = win32::Narrow(text, 936);
        int count = 0;
        for (size_t at = logs.find(wanted); at != std::string::npos; at = logs.find(wanted, at + 1))
            ++count;
        return count;
    }
    int LoadErrorsLogged() const { return Logged(L"加载错误["); }

    // The start-up steps each ran once: the record database is there, the
    // login agent loaded the partner library once, the update check asked
    // once, and the log says so.
    void ExpectStartUpStepsRanOnce() {
        ASSERT_TRUE(WaitForStartUpLoginToEnd());
        EXPECT_TRUE(WaitUntil([&] { return PageRequests(kUpgradeCall) >= 1; }));
        EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "/db.dat"));
        int loads = 0;
        for (const std::string& call : LoginLibraryCalls()) loads += call == "load";
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(PageRequests(kUpgradeCall), 1);
        EXPECT_EQ(Logged(L"*****初始化数据库****"), 1);
        EXPECT_EQ(Logged(L"*****启动版本更新线程****"), 1);
        if (HasFailure())
            std::cout << win32::ToUtf8(
                win32::Widen(testsupport::ReadFileBytes(ProgramFolder() + "/qvrswork.log"), 936));
    }

    void CloseProgram(pid_t pid) {
        ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(pid), 0);
    }

    std::unique_ptr<SwitchablePort> catalogue_, pages_;
};

// The catalogue refuses: the main window shows its error page without the
// cover, and again after each "refresh" while it refuses; nothing of the
// start-up steps runs. Once the catalogue is back, "refresh" shows it and
// the steps run, once.
TEST_F(LoadFailureTest, MainWindowShowsItsErrorPageUntilARefreshLoadsTheCatalogue) {
    ASSERT_TRUE(pages_->Up());
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown() && MainErrorPage() && !CoverShown(); }))
        << "shown " << MainWindowShown() << ", cover " << CoverShown();

    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        const int errors = LoadErrorsLogged();
        Click(MainWindow(), kMainRefresh.x, kMainRefresh.y);
        ASSERT_TRUE(WaitUntil([&] { return LoadErrorsLogged() > errors; }));
        EXPECT_TRUE(WaitUntil([&] { return MainErrorPage() && !CoverShown(); }))
            << "error page " << MainErrorPage() << ", cover " << CoverShown();
    }
    EXPECT_EQ(PageRequests(kUpgradeCall), 0);
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "/db.dat"));

    ASSERT_TRUE(catalogue_->Up());
    Click(MainWindow(), kMainRefresh.x, kMainRefresh.y);
    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded(); }));
    EXPECT_TRUE(WaitUntil([&] { return !MainErrorPage() && !CoverShown(); }));
    ExpectStartUpStepsRanOnce();
    CloseProgram(pid);
    EXPECT_EQ(Logged(L"*****初始化数据库****"), 1);
}

// The first page comes 25 seconds late: the splash makes way for the window
// on the way, the page is then shown and the start-up steps run once.
TEST_F(LoadFailureTest, LateFirstPageIsShownAndStartsTheStartUpSteps) {
    ASSERT_TRUE(catalogue_->Up());
    ASSERT_TRUE(pages_->Up());
    Json::Value late;
    late["path"] = kStartPath;
    late["delay"] = 25;
    ASSERT_TRUE(Service().Script(late));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(WaitUntil([&] { return MainWindowShown() && !CoverShown(); }));
    EXPECT_FALSE(MainErrorPage());
    ExpectStartUpStepsRanOnce();
    CloseProgram(pid);
}

// The orders window while the pages host refuses: its error page, again
// after "refresh"; once the host is back, "refresh" shows the page.
TEST_F(LoadFailureTest, PageWindowShowsItsErrorPageUntilARefreshLoadsItsPage) {
    ASSERT_TRUE(catalogue_->Up());
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded() && MainWindowShown(); }));
    ASSERT_TRUE(WaitForStartUpLoginToEnd());

    ::PostMessageW(MainWindow(), kOpenOrders, 0, 0);
    HWND orders = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        orders = VisibleWindow(kOrdersClass);
        return ErrorPageShown(orders, kOrdersRefresh);
    }));
    // While the host still refuses, "refresh" ends on the error page again:
    // the waiting page shows in between.
    Click(orders, kOrdersRefresh.x, kOrdersRefresh.y);
    EXPECT_TRUE(WaitUntil([&] { return ErrorPageShown(orders, kOrdersRefresh); }));

    ASSERT_TRUE(pages_->Up());
    // The refresh pressed last may still be under way: its first load, still
    // refused, ends in the error page and one more try, or that try already
    // finds the host back and shows the page, the page asked for once.
    // "refresh" is pressed again, as a person would, each time the error
    // page is back, until the page is on the screen.
    const auto pageShown = [&] {
        return !ErrorPageShown(orders, kOrdersRefresh) &&
               ColourPixelsAtTop(orders, kRefreshColour, 40) >= 300 * 40;
    };
    auto lastClick = std::chrono::steady_clock::time_point{};
    EXPECT_TRUE(WaitUntil([&] {
        if (pageShown()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastClick >= std::chrono::seconds(2) && ErrorPageShown(orders, kOrdersRefresh)) {
            Click(orders, kOrdersRefresh.x, kOrdersRefresh.y);
            lastClick = now;
        }
        return false;
    })) << "the orders page is not on the screen; error page "
        << ErrorPageShown(orders, kOrdersRefresh) << ", page asked for "
        << PageRequests("/user/orders.html") << " times";
    EXPECT_GE(PageRequests("/user/orders.html"), 1);
    CloseProgram(pid);
}

}  // namespace
}  // namespace mainprogram
