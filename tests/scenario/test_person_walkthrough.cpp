// A person's walkthrough of the installed product, from the first start to
// the uninstall, on an X server of the test's own. Every step is done with
// real pointer and key events sent to the X server and checked the way the
// person would see it (a window up, a region of the screen showing it) and
// on disk and in the local service's record. Each window is checked on the
// screen before it is acted on: the X server maps it, no other window lies
// above it, and the root window shows its own pixels. Each step leaves a
// screenshot of the whole screen in the scenario's output folder.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "installed_product.h"
#include "main_program_fixture.h"
#include "private_x_server.h"
#include "real_input.h"
#include "run_program.h"
#include "screen_reading.h"
#include "screen_stack.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace scenario {
namespace {

using mainprogram::CountWindows;
using mainprogram::VisibleWindow;

// Window classes the walkthrough passes through.
constexpr wchar_t kSplashClass[] = L"CStartUp";
constexpr wchar_t kLoginClass[] = L"KDSDK2LoginWnd";
constexpr wchar_t kMenuClass[] = L"CMyMenuDlgWndClass";
constexpr wchar_t kQuestionClass[] = L"MsgWnd3";
constexpr wchar_t kDoneCardClass[] = L"MsgWnd2";
constexpr wchar_t kListClass[] = L"CDownLoadListClass";
constexpr wchar_t kUpdateClass[] = L"CupdateWndClass";
constexpr wchar_t kUninstallerClass[] = L"QVRSWorkUninstWndKD";
constexpr wchar_t kUninstallerTitle[] = L"Folioka办公卸载程序(Kedo)";

// Client coordinates. The main window: "联系客服" (and the area it lights
// up), "登录 / 注册", the menu button and the close button in the title bar;
// the browser below the title bar; the download progress popup's place. The
// menu's "版本升级". A question's buttons ("确定" left, "取消" right of two).
// The login window's account and password fields and its "登录". The
// finished card's "下载管理". The uninstaller's "狠心卸载", the reason
// "已使用其他办公软件", "继续卸载" and "再见".
constexpr POINT kContactButton{620, 26};
constexpr RECT kContactButtonArea{575, 12, 665, 40};
constexpr POINT kPersonalButton{732, 26};
constexpr POINT kMenuButton{942, 26};
constexpr POINT kCloseButton{1018, 26};
constexpr RECT kBrowserArea{0, 52, 1045, 726};
constexpr RECT kProgressPopup{108, 52, 358, 100};
constexpr POINT kVersionItem{56, 56};
constexpr POINT kQuestionConfirm{202, 129};
constexpr POINT kQuestionDecline{292, 129};
constexpr POINT kAccountField{200, 77};
constexpr POINT kPasswordField{200, 117};
constexpr POINT kLoginButton{122, 191};
constexpr POINT kListButton{302, 136};
constexpr POINT kUninstallConfirm{200, 310};
constexpr POINT kUninstallReason{300, 155};
constexpr POINT kUninstallGoOn{200, 316};
constexpr POINT kUninstallDone{285, 300};

// Colours of the pages: the catalogue's background and white cards, its
// buttons and the local pages' title bar, the download list's table head.
constexpr uint32_t kCatalogueBackground = 0xF5F7FB;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kPageBlue = 0x498AFD;
constexpr uint32_t kTableHead = 0xF5F7FB;
// Buttons under the pointer: the light ones (title-bar buttons, menu items,
// "取消", "下载管理") and the blue ones ("确定", the download list's close).
constexpr uint32_t kLightButtonHover = 0xEAF1FF;
constexpr uint32_t kBlueButtonHover = 0x6A9FFF;
// The login window's title bar and its fields.
constexpr uint32_t kLoginBlue = 0x1E6FD9;
constexpr uint32_t kFieldGrey = 0xF4F6F9;

constexpr char kUninstallReasonText[] = "已使用其他办公软件";
constexpr char kAccount[] = "kd-user";
constexpr char kDocumentPage[] = "/id/101.html";
constexpr char kDocumentFile[] = "/files/doc-101.docx";
constexpr char kDownloadedName[] = "文档101.docx";
constexpr char kUpgradeCall[] = "/api/v1/upgrade";

class PersonWalkthroughTest : public mainprogram::MainProgramTest {
protected:
    void SetUp() override {
        // The pointer, the keyboard and the screen belong to every program
        // on one X server: the walkthrough has a server of its own.
        if (!testsupport::UsePrivateXServer()) GTEST_SKIP() << "no X server of the test's own";
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        input_ = std::make_unique<testsupport::RealInput>();
        ASSERT_TRUE(input_->Ready()) << "the X server has no test extension";
        stack_ = std::make_unique<testsupport::ScreenStack>();
        ASSERT_TRUE(stack_->Ready());
        const char* chosen = std::getenv("FOLIOKA_SCENARIO_SCREENSHOTS");
        screenshots_ = chosen && *chosen ? chosen : SCENARIO_SCREENSHOT_DIR;
        std::filesystem::remove_all(screenshots_);
        std::filesystem::create_directories(screenshots_);
    }

    void TearDown() override {
        // A second uninstaller stage left running by a failed step.
        for (const pid_t pid : TempFolderProcesses()) ::kill(pid, SIGKILL);
        for (const pid_t agent : RunningAgents(ProgramFolder())) ::kill(agent, SIGKILL);
        if (HasFailure())
            std::cout << "The walkthrough's screenshots: " << screenshots_ << std::endl;
        MainProgramTest::TearDown();
    }

    std::string LayOutProgramFolder() override {
        std::string error;
        const std::string folder = InstallProduct(TEST_HELPER_DIR, Root(), error);
        EXPECT_FALSE(folder.empty()) << error;
        return folder;
    }

    // The whole screen as the step left it, numbered in the order taken.
    void Screenshot(const std::string& step) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d-", ++screenshotCount_);
        EXPECT_TRUE(GrabScreen(screenshots_ + "/" + number + step + ".png")) << step;
    }

    // The window is on the screen as a person sees it: mapped, under no
    // other window, and the root window shows its own pixels.
    bool OnTheScreen(HWND window, const char* what) {
        std::string why;
        const auto handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
        const bool shown = WaitUntil([&] { return stack_->ShowsWindow(handle, &why); });
        EXPECT_TRUE(shown) << what << " is not on the screen: " << why;
        return shown;
    }

    void ClickAt(HWND window, POINT client) {
        const POINT at = OnScreen(window, client);
        input_->Click(at.x, at.y);
    }

    // Where the pointer goes and the region that lights up there, both in
    // screen coordinates.
    struct Spot {
        POINT at{};
        RECT region{};
    };

    // Keeps the pointer moving at the spot until its region shows the
    // colour on at least `pixels` pixels: the control lit up under the
    // pointer, so its window takes the pointer now. The spot is asked for
    // again at every look: a window shown a moment ago may still be on its
    // way to its place (a window created visible is centred after it
    // appears), and a place read once would keep the pointer where the
    // window no longer is. `last` is the spot looked at last.
    bool Hover(const std::function<Spot()>& spot, uint32_t colour, int pixels, Spot* last) {
        int nudge = 0;
        return WaitUntil([&] {
            *last = spot();
            input_->MovePointer(last->at.x + (nudge ^= 1), last->at.y);
            return CountColour(last->region, colour) >= pixels;
        });
    }

    // Clicks a button of the window once it lights up under the pointer in
    // its hover colour: the window is where the screen shows it and takes
    // the pointer.
    void HoverAndClick(HWND window, POINT client, uint32_t hoverColour) {
        Spot seen;
        const bool lit = Hover(
            [&] {
                const POINT at = OnScreen(window, client);
                return Spot{at, RECT{at.x - 30, at.y - 12, at.x + 30, at.y + 12}};
            },
            hoverColour, 400, &seen);
        EXPECT_TRUE(lit) << "no hover at " << client.x << "," << client.y << " (screen "
                         << seen.at.x << "," << seen.at.y << ")";
        input_->Click(seen.at.x, seen.at.y);
    }

    // The main window takes the pointer again (a modal window that just
    // ended gives it back only then): its "联系客服" lights up under the
    // pointer.
    bool MainWindowResponds() {
        HWND main = MainWindow();
        Spot seen;
        return OnTheScreen(main, "the main window") &&
               Hover(
                   [&] {
                       return Spot{OnScreen(main, kContactButton),
                                   OnScreen(main, kContactButtonArea)};
                   },
                   kLightButtonHover, 300, &seen);
    }

    // A question on the screen: its blue "确定" is painted.
    static bool QuestionShown(HWND question) {
        return WaitUntil([&] { return CountColour(WindowRect(question), kPageBlue) > 1500; });
    }

    static RECT WindowRect(HWND window) {
        RECT rect{};
        ::GetWindowRect(window, &rect);
        return rect;
    }

    static HWND WaitForWindow(const wchar_t* windowClass) {
        HWND window = nullptr;
        WaitUntil([&] { return (window = VisibleWindow(windowClass)) != nullptr; });
        return window;
    }

    std::string UserId() {
        return Service()
            .Control("POST", "/config", Json::Value(Json::objectValue))["config"]["user"]["uuid"]
            .asString();
    }

    bool SignedIn(const std::string& userId) const {
        return win32::ToUtf8(ProgramSetting(L"UserInfo", L"user_id")) == userId &&
               !ProgramSetting(L"UserInfo", L"token_access").empty();
    }

    // The report of the finished download of that document, or null.
    Json::Value DownloadReport(const std::string& id) {
        for (const Json::Value& request : Service().Requests("/user/downsuc.html"))
            if (request["form"]["fileid"].asString() == id) return request["form"];
        return Json::Value();
    }

    std::string TempFolder() const {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        return win32::ToPosixPath(temp);
    }

    // Processes whose program lies in the temporary folder (the
    // uninstaller's second stage runs from there).
    std::vector<pid_t> TempFolderProcesses() const {
        std::vector<pid_t> found;
        std::string temp = TempFolder();
        while (!temp.empty() && temp.back() == '/') temp.pop_back();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::string program;
            std::getline(in, program, '\0');
            if (program.rfind(temp + "/", 0) == 0) found.push_back(std::stoi(name));
        }
        return found;
    }

    // On the test's own server, once it runs.
    std::unique_ptr<testsupport::RealInput> input_;
    std::unique_ptr<testsupport::ScreenStack> stack_;
    std::string screenshots_;
    int screenshotCount_ = 0;
};

TEST_F(PersonWalkthroughTest, FromFirstStartToUninstall) {
    const std::string userId = UserId();
    ASSERT_FALSE(userId.empty());
    // The start page comes a little later than asked for, so the splash
    // stays up long enough to be looked at.
    Json::Value slowStart;
    slowStart["path"] = mainprogram::kStartPath;
    slowStart["count"] = 1;
    slowStart["delay"] = 2;
    ASSERT_TRUE(Service().Script(slowStart));
    // The document comes in small pieces, so its progress can be watched.
    Json::Value slowFile;
    slowFile["path"] = kDocumentFile;
    slowFile["count"] = -1;
    slowFile["trickle_bytes"] = 4096;
    slowFile["trickle_interval"] = 0.2;
    ASSERT_TRUE(Service().Script(slowFile));

    // The installed program starts: the splash, then the catalogue.
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    HWND splash = WaitForWindow(kSplashClass);
    ASSERT_NE(splash, nullptr) << "no splash";
    EXPECT_TRUE(WaitUntil([&] { return ShowsSomething(WindowRect(splash)); }));
    OnTheScreen(splash, "the splash");
    Screenshot("splash");

    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded() && MainWindowShown(); }));
    ASSERT_TRUE(WaitForStartUpLoginToEnd());
    HWND main = MainWindow();
    const RECT browser = OnScreen(main, kBrowserArea);
    // The catalogue page shows on its light background.
    EXPECT_TRUE(WaitUntil([&] { return CountColour(browser, kCatalogueBackground) > 100000; }));
    OnTheScreen(main, "the main window");
    Screenshot("catalogue");

    // Sign in: "登录 / 注册", then the login window, filled in with keys.
    ASSERT_TRUE(MainWindowResponds());
    ClickAt(main, kPersonalButton);
    HWND login = WaitForWindow(kLoginClass);
    ASSERT_NE(login, nullptr) << "no login window";
    // On the screen once its blue title bar shows.
    ASSERT_TRUE(WaitUntil([&] {
        return CountColour(OnScreen(login, RECT{0, 0, 360, 44}), kLoginBlue) > 300 * 40;
    })) << "the login window is not on the screen";
    OnTheScreen(login, "the login window");
    ClickAt(login, kAccountField);
    input_->Type(kAccount);
    ClickAt(login, kPasswordField);
    input_->Type("Secret-1");
    // The typed account shows in its field: dark text on the field's grey.
    EXPECT_TRUE(WaitUntil([&] {
        const RECT field = OnScreen(login, RECT{84, 64, 320, 90});
        return CountColour(field, kFieldGrey) > 3000 && ShowsSomething(field);
    }));
    Screenshot("login-window");
    ClickAt(login, kLoginButton);
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(userId); })) << "not signed in";
    EXPECT_TRUE(WaitUntil([] { return CountWindows(kLoginClass) == 0; }));
    // The partner library signed in the account as typed.
    EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/kdsdk2/session.ini"),
              std::string("[Session]\nAccount=") + kAccount + "\n");
    // The signed-in title bar fetched the head picture.
    EXPECT_TRUE(WaitUntil([&] { return PageRequests("/files/avatar.png") >= 1; }));
    Screenshot("signed-in");

    // The first document of the catalogue: its card is the first white
    // box below the title bar, its title a link near the card's top.
    ASSERT_TRUE(MainWindowResponds());
    ColourRun firstCard;
    ASSERT_TRUE(FindColourRun(browser, kWhite, 200, firstCard)) << "no document card";
    input_->Click(firstCard.start.x + 40, firstCard.start.y + 18);
    ASSERT_TRUE(WaitUntil([&] { return PageRequests(kDocumentPage) >= 1; }))
        << "the link did not open the document page";
    ASSERT_TRUE(WaitUntil([&] {
        int loads = 0;
        for (const auto& [fn, reply] : BridgeReports()) loads += fn == "loadCompleteNotice";
        return loads >= 2;
    }));
    // "立即下载" is the first blue button of the page.
    ColourRun button;
    ASSERT_TRUE(WaitUntil([&] { return FindColourRun(browser, kPageBlue, 40, button); }));
    Screenshot("document-page");
    input_->Click(button.start.x + button.length / 2, button.start.y + 15);

    // The progress popup over the page, then the finished card.
    const RECT popup = OnScreen(main, kProgressPopup);
    const int popupArea = (popup.right - popup.left) * (popup.bottom - popup.top);
    EXPECT_TRUE(WaitUntil([&] { return CountColour(popup, kWhite) * 2 > popupArea; }))
        << "no progress popup";
    Screenshot("download-progress");
    HWND card = WaitForWindow(kDoneCardClass);
    ASSERT_NE(card, nullptr) << "no finished card";
    EXPECT_TRUE(WaitUntil([&] { return ShowsSomething(WindowRect(card)); }));
    Screenshot("download-done");
    // Recorded with the service and on disk whole.
    ASSERT_TRUE(WaitUntil([&] { return !DownloadReport("101").isNull(); }));
    EXPECT_EQ(DownloadReport("101")["status"].asString(), "1");
    const std::string downloaded = DownloadFolder() + "/" + kDownloadedName;
    ASSERT_TRUE(std::filesystem::exists(downloaded));
    EXPECT_EQ(std::filesystem::file_size(downloaded), 49152u);

    // The card's "下载管理" opens the download list, which shows the
    // record in its table.
    OnTheScreen(card, "the finished card");
    HoverAndClick(card, kListButton, kLightButtonHover);
    HWND list = WaitForWindow(kListClass);
    ASSERT_NE(list, nullptr) << "no download list";
    // The list is created visible and centred after it appears: its place
    // is read at every look, never once.
    EXPECT_TRUE(WaitUntil([&] {
        const RECT area = WindowRect(list);
        return CountColour(RECT{area.left, area.top + 40, area.right, area.bottom}, kTableHead) >
               1000;
    })) << "the list shows no record";
    OnTheScreen(list, "the download list");
    Screenshot("download-list");
    // Its close button, at the right end of the page's title bar, once
    // it lights up under the pointer.
    Spot closeList;
    EXPECT_TRUE(Hover(
        [&] {
            const RECT area = WindowRect(list);
            const POINT at{area.right - 23, area.top + 20};
            return Spot{at, RECT{at.x - 15, at.y - 15, at.x + 15, at.y + 15}};
        },
        kBlueButtonHover, 300, &closeList))
        << "the close button did not light up at " << closeList.at.x << "," << closeList.at.y;
    input_->Click(closeList.at.x, closeList.at.y);
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindow(kListClass) && !CoverShown(); }))
        << "list " << (VisibleWindow(kListClass) != nullptr) << ", cover " << CoverShown();

    // The version check from the menu finds a newer version; the person
    // declines it and the program goes on.
    ASSERT_TRUE(WaitUntil([&] { return PageRequests(kUpgradeCall) == 1; }));
    Json::Value newer;
    newer["upgrade"]["major_ver"] = 0x00020000;
    newer["upgrade"]["force"] = 0;
    ASSERT_TRUE(Service().Control("POST", "/config", newer).isObject());
    ASSERT_TRUE(MainWindowResponds());
    ClickAt(main, kMenuButton);
    HWND menu = WaitForWindow(kMenuClass);
    ASSERT_NE(menu, nullptr) << "no menu";
    OnTheScreen(menu, "the menu");
    Screenshot("menu");
    HoverAndClick(menu, kVersionItem, kLightButtonHover);
    HWND question = WaitForWindow(kQuestionClass);
    ASSERT_NE(question, nullptr) << "no update question";
    EXPECT_TRUE(QuestionShown(question));
    OnTheScreen(question, "the update question");
    Screenshot("update-question");
    HoverAndClick(question, kQuestionDecline, kLightButtonHover);
    ASSERT_TRUE(WaitUntil([] { return CountWindows(kQuestionClass) == 0; }));
    EXPECT_EQ(PageRequests(kUpgradeCall), 2);
    EXPECT_EQ(CountWindows(kUpdateClass), 0);
    EXPECT_EQ(PageRequests("/files/KDQvrsWorkSetup.exe"), 0);
    EXPECT_EQ(::kill(pid, 0), 0);

    // Quit through the exit question.
    ASSERT_TRUE(MainWindowResponds());
    ClickAt(main, kCloseButton);
    question = WaitForWindow(kQuestionClass);
    ASSERT_NE(question, nullptr) << "no exit question";
    EXPECT_TRUE(QuestionShown(question));
    OnTheScreen(question, "the exit question");
    Screenshot("exit-question");
    HoverAndClick(question, kQuestionConfirm, kBlueButtonHover);
    ASSERT_EQ(WaitForExit(pid), 0);
    const std::vector<DownloadRecord> records = DownloadRecords(userId);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(win32::ToUtf8(records[0].title), kDownloadedName);

    // The uninstaller from the installed folder: confirm, give a reason,
    // go on; the folder and the uninstall key are gone.
    ASSERT_TRUE(UninstallKeyExists());
    const testsupport::ProgramResult firstStage =
        testsupport::RunProgram({ProgramFolder() + "/uninst"});
    ASSERT_EQ(firstStage.exitCode, 0) << firstStage.output;
    HWND uninstaller = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        uninstaller = ::FindWindowW(kUninstallerClass, kUninstallerTitle);
        return uninstaller && ::IsWindowVisible(uninstaller);
    })) << "no uninstaller window";
    EXPECT_TRUE(WaitUntil([&] { return ShowsSomething(WindowRect(uninstaller)); }));
    OnTheScreen(uninstaller, "the uninstaller");
    Screenshot("uninstaller");
    ClickAt(uninstaller, kUninstallConfirm);
    // The reasons page is white where the confirmation is blue.
    const RECT reasonsProbe = OnScreen(uninstaller, RECT{285, 100, 286, 101});
    ASSERT_TRUE(WaitUntil([&] { return CountColour(reasonsProbe, kWhite) == 1; }));
    ClickAt(uninstaller, kUninstallReason);
    Screenshot("uninstall-reasons");
    ClickAt(uninstaller, kUninstallGoOn);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(ProgramFolder()); }))
        << "the program folder is still there";
    EXPECT_FALSE(UninstallKeyExists());
    Screenshot("uninstalled");
    // "再见" ends the window once the done page shows.
    EXPECT_TRUE(WaitUntil([&] {
        if (::IsWindowVisible(uninstaller)) ClickAt(uninstaller, kUninstallDone);
        return !::IsWindow(uninstaller) || !::IsWindowVisible(uninstaller);
    }));
    EXPECT_TRUE(WaitUntil([&] { return TempFolderProcesses().empty(); }));
    // The uninstall was reported with the reason given.
    EXPECT_NE(
        testsupport::ReadFileBytes(TempFolder() + "/tallyo-events.log").find(kUninstallReasonText),
        std::string::npos);
}

}  // namespace
}  // namespace scenario
