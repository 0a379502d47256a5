// The download-folder setting's "更改" ("modify"): a click opens the folder picker at
// the current download folder; a folder picked with a path becomes the
// download folder (stored with a trailing backslash) and is shown; a cancel
// or a folder without a path changes nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <duilib/UIlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_globals.h"
#include "scrambled_ini_file.h"
#include "set_dlg.h"
#include "standin_fixture.h"

namespace {

// The window with its controls reachable, as a click finds them.
class SettingWindow : public CSet {
public:
    using CSkinDialog::Find;
};

// Left click in the middle of a control, as the window gets it.
void Click(HWND window, DuiLib::CControlUI* control) {
    const RECT rect = control->GetPos();
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// The program's skin package (resource "ZIPRES" 130 of this test program),
// handed to the window kit once.
void InstallSkin() {
    static const bool installed = [] {
        HMODULE module = ::GetModuleHandleW(nullptr);
        DuiLib::CPaintManagerUI::SetInstance(module);
        HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(130), L"ZIPRES");
        HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
        const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
        if (!bytes) return false;
        static std::vector<BYTE> zip(
            static_cast<const BYTE*>(bytes),
            static_cast<const BYTE*>(bytes) + ::SizeofResource(module, resource));
        DuiLib::CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()));
        return true;
    }();
    ASSERT_TRUE(installed);
}

class DownloadFolderSettingTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(InstallSkin());
        // D: is a folder of the test. The tests' globals keep their settings
        // in the temporary folder of C:, written before they are first used,
        // so that they find the folder configured there.
        std::vector<win32::DriveEntry> drives;
        for (const win32::DriveEntry& drive : win32::Drives())
            if (drive.letter == L'C') drives.push_back(drive);
        drives.push_back({L'D', Scratch(), 3, std::nullopt, std::nullopt});
        win32::SetDrives(drives);
        std::filesystem::create_directories(win32::ToPosixPath(L"C:\\Windows\\Temp"));
        std::filesystem::create_directories(Scratch() + "/旧下载");
        ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Config", L"DownLoadPath", kInitial,
                                                        L"C:\\Windows\\Temp\\config.dpt"));
        std::wstring initial = kInitial;
        AppGlobals().SetDownloadPath(initial);
        ASSERT_EQ(AppGlobals().GetConfigPath(), L"C:\\Windows\\Temp\\config.dpt")
            << "the globals were first used where their settings file could not be made";
    }
    void TearDown() override {
        win32::SetFolderPickerAnswers({});
        StandinTest::TearDown();
    }

    static std::wstring StoredFolder() {
        return ScrambledIniFile::ReadConfigString(L"Config", L"DownLoadPath",
                                                  AppGlobals().GetConfigPath());
    }

    const std::wstring kInitial = L"D:\\旧下载\\";
};

TEST_F(DownloadFolderSettingTest, ModifyStoresAndShowsThePickedFolderOrChangesNothing) {
    struct Case {
        std::optional<std::wstring> answer;
        std::wstring folder;  // the download folder afterwards, stored and shown
    } cases[] = {
        {L"D:\\新下载", L"D:\\新下载\\"},
        {L"D:\\", L"D:\\"},
        {std::nullopt, kInitial},  // cancelled
        {L"", kInitial},           // a folder without a path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.answer ? *c.answer : L"<cancel>"));
        std::wstring initial = kInitial;
        AppGlobals().SetDownloadPath(initial);
        win32::SetFolderPickerAnswers({c.answer});
        const size_t before = win32::RecordedFolderPickers().size();

        SettingWindow window;
        ASSERT_NE(window.Create(nullptr, L"set", 0x16CF0000, 0), nullptr);
        ::UpdateWindow(window.GetHWND());  // lays the controls out
        auto* path = window.Find<DuiLib::CControlUI>(L"path");
        auto* modify = window.Find<DuiLib::CControlUI>(L"modify");
        ASSERT_TRUE(path && modify);
        EXPECT_EQ(std::wstring(path->GetText().GetData()), kInitial);
        Click(window.GetHWND(), modify);

        const auto calls = win32::RecordedFolderPickers();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().owner, nullptr);
        EXPECT_EQ(calls.back().flags, 0x43u);
        EXPECT_EQ(calls.back().title, L"\t\tFolioka办公\r\n\t     请选择下载文件保存路径:");
        EXPECT_EQ(calls.back().selection, kInitial);
        EXPECT_EQ(AppGlobals().GetDownloadPath(), c.folder);
        EXPECT_EQ(StoredFolder(), c.folder);
        EXPECT_EQ(std::wstring(path->GetText().GetData()), c.folder);
        ::DestroyWindow(window.GetHWND());
    }
}

}  // namespace
