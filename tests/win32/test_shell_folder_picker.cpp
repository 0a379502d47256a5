// The shell's folder picker: scripted picks and what the caller reads from
// the item list, the callback's preselection, the recorded calls, a cancel
// at once without a display (in a child without DISPLAY), and on a display
// the GTK folder chooser: modal, opened at the preselected folder, Escape
// cancels, a pick comes back as a Windows path.
#include <windows.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chooser_watch.h"
#include "standin_fixture.h"

namespace fs = std::filesystem;

namespace {

// A safety net against a display thread or chooser that never answers.
constexpr auto kGuard = std::chrono::seconds(60);

// What the callback does and hears.
struct CallbackLog {
    explicit CallbackLog(LPCWSTR selectFolder, WPARAM selectByPath = TRUE)
        : select(selectFolder), byPath(selectByPath) {}
    LPCWSTR select;  // asked for when the picker is initialised
    WPARAM byPath;
    std::vector<UINT> messages;
    HWND picker = nullptr;
};

int CALLBACK Callback(HWND hwnd, UINT message, LPARAM, LPARAM data) {
    auto* log = reinterpret_cast<CallbackLog*>(data);
    log->messages.push_back(message);
    log->picker = hwnd;
    if (message == BFFM_INITIALIZED && log->select)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, log->byPath, reinterpret_cast<LPARAM>(log->select));
    return 0;
}

BROWSEINFOW Browse(CallbackLog* log, wchar_t* displayName) {
    BROWSEINFOW bi{};
    bi.pszDisplayName = displayName;
    bi.lpszTitle = L"\t\t选择\r\n\t     文件夹:";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NEWDIALOGSTYLE;
    bi.lpfn = Callback;
    bi.lParam = reinterpret_cast<LPARAM>(log);
    return bi;
}

class FolderPickerTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        win32::SetFolderPickerAnswers({});
        StandinTest::TearDown();
    }
};

TEST_F(FolderPickerTest, ScriptedPicksComeBackAsItemListsWithTheirPaths) {
    const std::wstring longest = L"D:\\" + std::wstring(MAX_PATH - 4, L'长');  // MAX_PATH - 1
    const std::wstring tooLong = longest + L"x";
    struct Case {
        std::optional<std::wstring> answer;
        LPCWSTR select;  // what the callback preselects
        WPARAM byPath;
        bool picked;
        BOOL hasPath;
        std::wstring name;
        std::wstring selectionRecorded;
    } cases[] = {
        {L"D:\\下载\\文档", L"D:\\下载\\", TRUE, true, TRUE, L"文档", L"D:\\下载\\"},
        {L"D:\\", L"C:\\起点", TRUE, true, TRUE, L"D:", L"C:\\起点"},
        {std::nullopt, L"D:\\下载\\", TRUE, false, FALSE, L"", L"D:\\下载\\"},
        {L"", nullptr, TRUE, true, FALSE, L"", L""},  // a folder without a path
        {longest, nullptr, TRUE, true, TRUE, std::wstring(MAX_PATH - 4, L'长'), L""},
        {tooLong, nullptr, TRUE, true, FALSE, L"", L""},
        // A selection by item list is not taken for a path.
        {L"D:\\a", L"D:\\下载\\", FALSE, true, TRUE, L"a", L""},
    };
    std::vector<std::optional<std::wstring>> script;
    for (const Case& c : cases) script.push_back(c.answer);
    win32::SetFolderPickerAnswers(script);
    const size_t before = win32::RecordedFolderPickers().size();
    size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        CallbackLog log{c.select, c.byPath};
        wchar_t displayName[MAX_PATH] = L"unchanged";
        BROWSEINFOW bi = Browse(&log, displayName);
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
        EXPECT_EQ(log.messages, std::vector<UINT>{BFFM_INITIALIZED});
        EXPECT_NE(log.picker, nullptr);
        EXPECT_FALSE(IsWindow(log.picker));  // the picker's window went with it
        EXPECT_EQ(list != nullptr, c.picked);
        wchar_t path[MAX_PATH] = L"stale";
        EXPECT_EQ(SHGetPathFromIDListW(list, path), c.hasPath);
        if (c.hasPath)
            EXPECT_EQ(std::wstring(path), *c.answer);
        else
            EXPECT_EQ(path[0], 0);
        if (c.picked && c.hasPath) {
            EXPECT_EQ(std::wstring(displayName), c.name);
        } else if (!c.picked) {
            EXPECT_EQ(std::wstring(displayName), L"unchanged");
        }
        if (index % 2)
            ILFree(list);
        else
            CoTaskMemFree(list);
        const auto records = win32::RecordedFolderPickers();
        ASSERT_EQ(records.size(), before + index + 1);
        EXPECT_EQ(records.back().selection, c.selectionRecorded);
        ++index;
    }
}

TEST_F(FolderPickerTest, EveryCallIsRecordedAsItWasMade) {
    const size_t before = win32::RecordedFolderPickers().size();
    win32::SetFolderPickerAnswers({std::nullopt, std::nullopt});
    HWND owner = reinterpret_cast<HWND>(0x4242);
    CallbackLog log{L"D:\\下载\\"};
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW bi = Browse(&log, displayName);
    bi.hwndOwner = owner;
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    BROWSEINFOW bare{};  // no title, callback or flags
    EXPECT_EQ(SHBrowseForFolderW(&bare), nullptr);
    EXPECT_EQ(SHBrowseForFolderW(nullptr), nullptr);  // refused, not recorded

    const auto records = win32::RecordedFolderPickers();
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(records[before].owner, owner);
    EXPECT_EQ(records[before].flags, 0x43u);
    EXPECT_EQ(records[before].title, L"\t\t选择\r\n\t     文件夹:");
    EXPECT_EQ(records[before].selection, L"D:\\下载\\");
    EXPECT_EQ(records[before + 1].owner, nullptr);
    EXPECT_EQ(records[before + 1].flags, 0u);
    EXPECT_EQ(records[before + 1].title, L"");
    EXPECT_EQ(records[before + 1].selection, L"");
}

TEST_F(FolderPickerTest, WithoutADisplayThePickerIsCancelledAtOnce) {
    EXPECT_EQ(testsupport::ExitCodeWithoutDisplay("folder_picker_probe"), 0);
}

// What the watcher does with the chooser once it shows the preselected
// folder.
enum class Act { Escape, Accept, AcceptOutsideEveryDrive };

// Display thread: 0 until the chooser shows `preselected` (and, to pick the
// folder outside every drive, then `outside`); then 1 when it is modal, has
// no parent and the expected title (2 otherwise), and it is answered.
std::function<int()> LookAndAct(Act act, std::string preselected, std::string outside) {
    auto movedAway = std::make_shared<bool>(false);
    return [=] {
        GtkWidget* chooser = testsupport::VisibleChooser();
        if (!chooser) return 0;
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const std::string shown = name ? name : "";
        g_free(name);
        if (act == Act::AcceptOutsideEveryDrive && !*movedAway) {
            if (shown != preselected) return 0;
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), outside.c_str());
            *movedAway = true;
            return 0;
        }
        if (shown != (*movedAway ? outside : preselected)) return 0;
        const bool right = gtk_window_get_modal(GTK_WINDOW(chooser)) &&
                           !gtk_window_get_transient_for(GTK_WINDOW(chooser)) &&
                           std::string(gtk_window_get_title(GTK_WINDOW(chooser))) == "选择 文件夹:";
        if (act == Act::Escape)
            testsupport::PressEscape(chooser);
        else
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        return right ? 1 : 2;
    };
}

TEST_F(FolderPickerTest, OnADisplayTheChooserOpensAtTheSelectionAndAnswersAsTheUserDid) {
    if (!testsupport::DisplayThreadRuns()) GTEST_SKIP() << "no X display";
    // D: is a folder of the test; "outside" lies on no drive.
    const std::string driveD = Scratch() + "/drive_d";
    const std::string outside = Scratch() + "/outside";
    fs::create_directories(driveD + "/下载");
    fs::create_directories(outside);
    std::vector<win32::DriveEntry> drives;
    for (const win32::DriveEntry& drive : win32::Drives())
        if (drive.letter == L'C') drives.push_back(drive);
    drives.push_back({L'D', driveD, 3, std::nullopt, std::nullopt});
    win32::SetDrives(drives);

    struct Case {
        Act act;
        bool fromDisplayThread;
        bool picked;
        BOOL hasPath;
        std::wstring path;
    } cases[] = {
        {Act::Escape, false, false, FALSE, L""},
        {Act::Escape, true, false, FALSE, L""},
        {Act::Accept, false, true, TRUE, L"D:\\下载"},
        {Act::AcceptOutsideEveryDrive, false, true, FALSE, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.act)
                                        << (c.fromDisplayThread ? " from the display thread" : ""));
        testsupport::ChooserWatch watch(LookAndAct(c.act, driveD + "/下载", outside), kGuard);
        struct Answer {
            PIDLIST_ABSOLUTE list = nullptr;
            std::wstring displayName;
        };
        auto answer = std::make_shared<Answer>();
        auto ask = [answer] {
            CallbackLog log{L"D:\\下载\\"};
            wchar_t displayName[MAX_PATH] = L"";
            BROWSEINFOW bi = Browse(&log, displayName);
            answer->list = SHBrowseForFolderW(&bi);
            answer->displayName = displayName;
        };
        ASSERT_TRUE(testsupport::MakeDialogCall(c.fromDisplayThread, ask, kGuard));
        EXPECT_EQ(watch.Stop(), 1);
        EXPECT_EQ(answer->list != nullptr, c.picked);
        wchar_t path[MAX_PATH] = L"";
        EXPECT_EQ(SHGetPathFromIDListW(answer->list, path), c.hasPath);
        EXPECT_EQ(std::wstring(path), c.path);
        if (c.picked) {
            EXPECT_EQ(answer->displayName, c.hasPath ? L"下载" : L"outside");
        }
        CoTaskMemFree(answer->list);
    }
}

}  // namespace
