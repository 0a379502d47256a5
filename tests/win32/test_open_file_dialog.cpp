// The open-file dialog: scripted answers and what the caller gets back,
// the recorded requests, a cancel at once without a display (in a child
// without DISPLAY), and on a display the GTK chooser closed with Escape.
#include <windows.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/src/display_internal.h"
#include "chooser_watch.h"
#include "standin_fixture.h"

namespace {

// A safety net against a display thread or chooser that never answers.
constexpr auto kGuard = std::chrono::seconds(60);

OPENFILENAMEW Request(wchar_t* buffer, DWORD size) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.nFilterIndex = 1;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    return ofn;
}

class OpenFileDialogTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        win32::SetOpenFileDialogAnswers({});
        StandinTest::TearDown();
    }
};

TEST_F(OpenFileDialogTest, ScriptedAnswersReachTheCallerOrFailAsDocumented) {
    const std::wstring chosen = L"C:\\文档\\报告.v2.docx";  // 17 characters
    const DWORD fits = static_cast<DWORD>(chosen.size() + 1);
    struct Case {
        std::optional<std::wstring> answer;
        DWORD bufferSize;
        BOOL result;
        DWORD error;
    } cases[] = {
        {chosen, MAX_PATH, TRUE, 0},
        {chosen, fits, TRUE, 0},  // exactly room for the terminating null
        {std::nullopt, MAX_PATH, FALSE, 0},
        {chosen, fits - 1, FALSE, FNERR_BUFFERTOOSMALL},
        {chosen, 2, FALSE, FNERR_BUFFERTOOSMALL},
        {std::wstring(L"D:\\readme"), MAX_PATH, TRUE, 0},  // no extension
    };
    std::vector<std::optional<std::wstring>> script;
    for (const Case& c : cases) script.push_back(c.answer);
    win32::SetOpenFileDialogAnswers(script);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.answer ? *c.answer : L"<cancel>") << " in " << c.bufferSize);
        std::vector<wchar_t> buffer(c.bufferSize, L'#');
        buffer[0] = 0;
        OPENFILENAMEW ofn = Request(buffer.data(), c.bufferSize);
        EXPECT_EQ(GetOpenFileNameW(&ofn), c.result);
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        if (c.result) {
            const std::wstring path = buffer.data();
            EXPECT_EQ(path, *c.answer);
            const size_t name = path.rfind(L'\\') + 1;
            EXPECT_EQ(ofn.nFileOffset, name);
            const size_t dot = path.rfind(L'.');
            EXPECT_EQ(ofn.nFileExtension,
                      dot != std::wstring::npos && dot > name ? dot + 1 : path.size());
        } else if (c.error == FNERR_BUFFERTOOSMALL) {
            WORD needed = 0;
            std::memcpy(&needed, buffer.data(), sizeof needed);
            EXPECT_EQ(needed, c.answer->size() + 1);
        } else {
            EXPECT_EQ(buffer[0], 0);  // a cancel leaves the buffer alone
        }
    }
}

TEST_F(OpenFileDialogTest, EveryRequestIsRecordedAndBadStructuresAreRefused) {
    const size_t before = win32::RecordedOpenFileDialogs().size();
    win32::SetOpenFileDialogAnswers({std::nullopt, std::wstring(L"C:\\a.txt")});
    HWND owner = reinterpret_cast<HWND>(0x4242);
    wchar_t buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn = Request(buffer, MAX_PATH);
    ofn.hwndOwner = owner;
    ofn.nFilterIndex = 2;
    ofn.lpstrTitle = L"选择附件";
    ofn.Flags |= OFN_READONLY;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    ofn.lpstrTitle = nullptr;
    ofn.nFilterIndex = 1;
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    // Refused before anything is asked: the script is not consumed.
    win32::SetOpenFileDialogAnswers({std::wstring(L"C:\\b.txt")});
    OPENFILENAMEW wrongSize = Request(buffer, MAX_PATH);
    wrongSize.lStructSize = sizeof wrongSize - 8;
    EXPECT_FALSE(GetOpenFileNameW(&wrongSize));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    OPENFILENAMEW noBuffer = Request(nullptr, MAX_PATH);
    EXPECT_FALSE(GetOpenFileNameW(&noBuffer));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));

    const auto calls = win32::RecordedOpenFileDialogs();
    ASSERT_EQ(calls.size(), before + 2);
    const DWORD flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_READONLY;
    EXPECT_EQ(calls[before].owner, owner);
    EXPECT_EQ(calls[before].flags, flags);
    EXPECT_EQ(calls[before].filterIndex, 2u);
    EXPECT_EQ(calls[before].title, L"选择附件");
    EXPECT_EQ(calls[before + 1].filterIndex, 1u);
    EXPECT_EQ(calls[before + 1].title, L"");
}

TEST_F(OpenFileDialogTest, WithoutADisplayTheDialogIsCancelledAtOnce) {
    EXPECT_EQ(testsupport::ExitCodeWithoutDisplay("open_dialog_probe"), 0);
}

// Display thread: 0 while no chooser shows; once it does, 1 when it is modal,
// transient for the owner's window and the owner is disabled (2 otherwise),
// and Escape is pressed on it.
std::function<int()> LookAndPressEscape(HWND owner) {
    return [owner] {
        GtkWidget* chooser = testsupport::VisibleChooser();
        if (!chooser) return 0;
        GtkWindow* transient = gtk_window_get_transient_for(GTK_WINDOW(chooser));
        GtkWidget* ownerWidget = win32::detail::DisplayContainerFor(owner);
        const bool ownedRight =
            ownerWidget && GTK_WIDGET(transient) == gtk_widget_get_toplevel(ownerWidget);
        const bool modal = gtk_window_get_modal(GTK_WINDOW(chooser));
        const int state = ownedRight && modal && !IsWindowEnabled(owner) ? 1 : 2;
        testsupport::PressEscape(chooser);
        return state;
    };
}

TEST_F(OpenFileDialogTest, OnADisplayTheChooserIsModalForItsOwnerAndEscapeCancels) {
    if (!testsupport::DisplayThreadRuns()) GTEST_SKIP() << "no X display";

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"OpenDialogOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"OpenDialogOwner", L"owner", WS_POPUP | WS_VISIBLE, 100, 100,
                                 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);

    // Asked from this thread (which waits, still dispatching its messages)
    // and from the display thread itself (a nested loop there, while this
    // thread keeps its owner window answering). Another thread watches for
    // the chooser, notes what it sees, and presses Escape.
    for (const bool fromDisplayThread : {false, true}) {
        SCOPED_TRACE(fromDisplayThread ? "from the display thread" : "from the owner's thread");
        // 1: shown, modal, transient for the owner, owner disabled
        testsupport::ChooserWatch watch(LookAndPressEscape(owner), kGuard);
        struct Answer {
            std::atomic<bool> done{false};
            BOOL chosen = TRUE;
            DWORD error = 1;
        };
        auto answer = std::make_shared<Answer>();
        auto ask = [owner, answer] {
            wchar_t buffer[MAX_PATH] = L"";
            OPENFILENAMEW ofn = Request(buffer, MAX_PATH);
            ofn.hwndOwner = owner;
            answer->chosen = GetOpenFileNameW(&ofn);
            answer->error = CommDlgExtendedError();
            answer->done = true;
        };
        EXPECT_TRUE(testsupport::MakeDialogCall(fromDisplayThread, ask, kGuard));
        const int seen = watch.Stop();
        ASSERT_TRUE(answer->done);
        EXPECT_FALSE(answer->chosen);
        EXPECT_EQ(answer->error, 0u);
        EXPECT_EQ(seen, 1);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    DestroyWindow(owner);
    UnregisterClassW(L"OpenDialogOwner", nullptr);
}

}  // namespace
