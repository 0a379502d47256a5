// The client handler's fixed answers to the runtime, without a browser:
// context menus, drops, pop-ups, system keys and the open-file dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "browser/browserclient.h"
#include "standin_fixture.h"

namespace {

using DuiLib::CBrowserClient;

// Only the type flags vary; every other answer is empty or false.
class FakeParams : public CefContextMenuParams {
public:
    explicit FakeParams(TypeFlags flags) : flags_(flags) {}
    int GetXCoord() override { return 0; }
    int GetYCoord() override { return 0; }
    TypeFlags GetTypeFlags() override { return flags_; }
    CefString GetLinkUrl() override { return CefString(); }
    CefString GetSourceUrl() override { return CefString(); }
    CefString GetPageUrl() override { return CefString(); }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return false; }

private:
    TypeFlags flags_;
    IMPLEMENT_REFCOUNTING(FakeParams);
};

// Counts items only: Clear sets the count to zero, and each RemoveAt takes one away whatever the
// index. Either way of emptying a menu leaves 0.
class FakeMenu : public CefMenuModel {
public:
    explicit FakeMenu(int items) : items_(items) {}
    bool Clear() override {
        items_ = 0;
        return true;
    }
    int GetCount() override { return items_; }
    // Returns false once the count has gone below zero.
    bool RemoveAt(int) override { return --items_ >= 0; }
    CefString GetLabelAt(int) override { return CefString(); }

private:
    int items_;
    IMPLEMENT_REFCOUNTING(FakeMenu);
};

TEST(BrowserClientFixed, ContextMenusOfPagesAndFramesAreEmptied) {
    CefRefPtr<CBrowserClient> client = new CBrowserClient;
    struct Case {
        int flags;
        int left;
    } cases[] = {
        {CM_TYPEFLAG_PAGE, 0},
        {CM_TYPEFLAG_FRAME, 0},
        {CM_TYPEFLAG_PAGE | CM_TYPEFLAG_SELECTION, 0},
        {CM_TYPEFLAG_EDITABLE, 3},  // an edit box keeps its menu
        {CM_TYPEFLAG_LINK, 3},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh three-item menu: a count of 0 means emptied, 3 means left
        // alone.
        CefRefPtr<FakeMenu> menu = new FakeMenu(3);
        client->OnBeforeContextMenu(
            nullptr, nullptr, new FakeParams(static_cast<cef_context_menu_type_flags_t>(c.flags)),
            menu.get());
        EXPECT_EQ(menu->GetCount(), c.left) << c.flags;
    }
}

TEST(BrowserClientFixed, DropsAreRefusedAndSystemKeysNeverReachThePage) {
    CefRefPtr<CBrowserClient> client = new CBrowserClient;
    // True from OnDragEnter cancels the drag in CEF's handler contract, so every drop is refused.
    EXPECT_TRUE(client->OnDragEnter(nullptr, nullptr, DRAG_OPERATION_EVERY));
    struct Case {
        UINT message;
        bool swallowed;
    } cases[] = {{WM_SYSKEYDOWN, true},
                 {WM_SYSKEYUP, true},
                 {WM_KEYDOWN, false},
                 {WM_KEYUP, false},
                 {WM_CHAR, false}};
    for (const Case& c : cases) {
        MSG msg{};
        msg.message = c.message;
        // True means the key event is swallowed; only WM_SYSKEYDOWN and WM_SYSKEYUP are.
        EXPECT_EQ(client->OnPreKeyEvent(nullptr, CefKeyEvent(), &msg, nullptr), c.swallowed)
            << c.message;
    }
    // Without an OS event, nothing is swallowed.
    EXPECT_FALSE(client->OnPreKeyEvent(nullptr, CefKeyEvent(), nullptr, nullptr));
}

class BrowserClientPopupTest : public testsupport::StandinTest {
protected:
    // The program records shell opens to one file for the whole process
    // (the environment is not changed while the engine's threads run); each
    // test starts it empty.
    void SetUp() override {
        StandinTest::SetUp();
        const char* record = std::getenv("WIN32_SHELL_RECORD");
        // The test run must set WIN32_SHELL_RECORD; the file is emptied so only this test's opens
        // are read.
        ASSERT_TRUE(record && *record);
        record_ = record;
        testsupport::WriteFileBytes(record_, "");
    }
    std::string record_;
};

TEST_F(BrowserClientPopupTest, OnlyWebAddressesGoToTheShellAndNoPopupOpens) {
    CefRefPtr<CBrowserClient> client = new CBrowserClient;
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://www.example.com/a?b=1", true}, {"http://127.0.0.1:8000/", true},
        {"file:///etc/passwd", false},           {"C:\\Windows\\System32\\calc.exe", false},
        {"javascript:alert(1)", false},          {"", false},
    };
    std::string expected;
    for (const Case& c : cases) {
        CefWindowInfo info;
        CefRefPtr<CefClient> popupClient;
        CefBrowserSettings settings;
        bool noScript = false;
        // True cancels the pop-up for every URL, whether or not it is handed to the shell.
        EXPECT_TRUE(client->OnBeforePopup(nullptr, nullptr, c.url, CefString(), WOD_NEW_POPUP, true,
                                          CefPopupFeatures(), info, popupClient, settings,
                                          &noScript))
            << c.url;
        // Each opened URL adds one tab-separated line: "open", the URL, three empty fields and 1.
        if (c.opened) expected += std::string("open\t") + c.url + "\t\t\t1\n";
    }
    std::string recorded;
    if (FILE* f = fopen(record_.c_str(), "rb")) {
        char buffer[4096];
        // Up to 4096 bytes are read, enough for the two expected lines.
        size_t n = fread(buffer, 1, sizeof buffer, f);
        recorded.assign(buffer, n);
        fclose(f);
    }
    EXPECT_EQ(recorded, expected);
}

// A dialog that answers from a script, and a slot and callback that record.
class ScriptedClient : public CBrowserClient {
public:
    // Records the dialog and returns the scripted answer in place of a real dialog.
    std::wstring ShowOpenFileDialog() override {
        events->push_back("dialog");
        return answer;
    }
    std::wstring answer;
    std::vector<std::string>* events = nullptr;
};

class RecordingCallback : public CefFileDialogCallback {
public:
    void Continue(int filter, const std::vector<CefString>& paths) override {
        std::string text = "continue " + std::to_string(filter);
        for (auto& p : paths) text += " " + p.ToString();
        events->push_back(text);
    }
    void Cancel() override { events->push_back("cancel"); }
    std::vector<std::string>* events = nullptr;
    IMPLEMENT_REFCOUNTING(RecordingCallback);
};

TEST(BrowserClientFixed, FileDialogPicksOneFileWhateverThePageAsked) {
    struct Case {
        const wchar_t* answer;
        cef_file_dialog_mode_t mode;
        std::vector<std::string> events;
    } cases[] = {
        {L"C:\\docs\\a.docx", FILE_DIALOG_OPEN_MULTIPLE, {"dialog", "continue 2 C:\\docs\\a.docx"}},
        {L"", FILE_DIALOG_OPEN_FOLDER, {"dialog", "cancel"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events;
        CefRefPtr<ScriptedClient> client = new ScriptedClient;
        client->answer = c.answer;
        client->events = &events;
        CefRefPtr<RecordingCallback> callback = new RecordingCallback;
        callback->events = &events;
        EXPECT_TRUE(
            client->OnFileDialog(nullptr, c.mode, "title", "", {"image/*"}, 2, callback.get()));
        EXPECT_EQ(events, c.events);
    }
}

// The client's own dialog, answered by the layer's script: one existing
// file, owned by the window the browser was created in.
class HostedClient : public CBrowserClient {
public:
    // Sets the client's host window so the dialog's owner can be checked.
    explicit HostedClient(HWND host) { host_window_ = host; }
};

TEST(BrowserClientFixed, OpenFileDialogAsksTheLayerForOneExistingFile) {
    // The handle is never used as a window; it is only compared with the recorded owner.
    HWND host = reinterpret_cast<HWND>(0x5150);
    CefRefPtr<CBrowserClient> client = new HostedClient(host);
    // The records build up over the whole process, so only entries after this count are checked.
    const size_t before = win32::RecordedOpenFileDialogs().size();
    // Two queued answers: a path, then no file, which ShowOpenFileDialog returns as an empty
    // string.
    win32::SetOpenFileDialogAnswers({std::wstring(L"C:\\文档\\照片.png"), std::nullopt});
    EXPECT_EQ(client->ShowOpenFileDialog(), L"C:\\文档\\照片.png");
    EXPECT_EQ(client->ShowOpenFileDialog(), L"");
    // Leaves no queued answers for later tests.
    win32::SetOpenFileDialogAnswers({});
    const auto calls = win32::RecordedOpenFileDialogs();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].owner, host);
    EXPECT_EQ(calls[before].flags, static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST |
                                                      OFN_PATHMUSTEXIST | OFN_READONLY));
    EXPECT_EQ(calls[before].filterIndex, 1u);
    EXPECT_EQ(calls[before].title, L"");
}

}  // namespace
