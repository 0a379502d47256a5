// The open-file dialog: scripted answers and what the caller gets back,
// the recorded requests, a cancel at once without a display (in a child
// without DISPLAY), and on a display the GTK chooser closed with Escape.
#include <windows.h>

#include <spawn.h>
#include <sys/wait.h>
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
#include "display_thread_call.h"
#include "standin_fixture.h"

extern char** environ;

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
    const std::string helper = testsupport::HelperPath("open_dialog_probe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = helper;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Display thread: the open chooser transient for a window, or null.
GtkWidget* FindChooser(GtkWindow** transientFor) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    if (found) *transientFor = gtk_window_get_transient_for(GTK_WINDOW(found));
    return found;
}

// Display thread: an Escape press delivered to the window as GTK gets it
// from the server.
void PressEscape(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys,
                                      &count);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Escape;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 9;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Display thread: 0 while no chooser shows; once it does, 1 when it is modal,
// transient for the owner's window and the owner is disabled (2 otherwise),
// and Escape is pressed on it.
std::function<int()> LookAndPressEscape(HWND owner) {
    return [owner] {
        GtkWindow* transient = nullptr;
        GtkWidget* chooser = FindChooser(&transient);
        if (!chooser) return 0;
        GtkWidget* ownerWidget = win32::detail::DisplayContainerFor(owner);
        const bool ownedRight =
            ownerWidget && GTK_WIDGET(transient) == gtk_widget_get_toplevel(ownerWidget);
        const bool modal = gtk_window_get_modal(GTK_WINDOW(chooser));
        const int state = ownedRight && modal && !IsWindowEnabled(owner) ? 1 : 2;
        PressEscape(chooser);
        return state;
    };
}

TEST_F(OpenFileDialogTest, OnADisplayTheChooserIsModalForItsOwnerAndEscapeCancels) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    win32::detail::EnsureDisplayBackend();
    for (int i = 0; i < 1000 && !win32::detail::DisplayRunning(); ++i) Sleep(10);
    if (!win32::detail::DisplayRunning()) GTEST_SKIP() << "the display did not start";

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
        std::atomic<int> seen{0};  // 1: shown, modal, transient for the owner, owner disabled
        std::atomic<bool> stop{false};
        std::thread watcher([&] {
            const auto guard = std::chrono::steady_clock::now() + kGuard;
            auto waiting = [&] { return !stop && std::chrono::steady_clock::now() < guard; };
            while (waiting()) {
                // Every look is waited for, however long the display thread
                // is busy building the chooser: a look given up on would
                // still press Escape, with nobody noting what it saw.
                const std::optional<int> state =
                    testsupport::CallOnDisplayThread<int>(LookAndPressEscape(owner), kGuard);
                if (!state) return;  // no display thread, or it is stuck
                if (*state > 0) {
                    seen = *state;
                    // A chooser that ignored the key is closed another way, so
                    // the call still ends and the test fails instead of hanging.
                    while (waiting()) Sleep(10);
                    if (!stop) {
                        seen = 3;
                        win32::detail::RunOnDisplayThread([] {
                            GtkWindow* transient = nullptr;
                            if (GtkWidget* chooser = FindChooser(&transient))
                                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                        });
                    }
                    return;
                }
                Sleep(10);
            }
        });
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
        if (fromDisplayThread) {
            const bool posted = win32::detail::RunOnDisplayThread(ask);
            EXPECT_TRUE(posted);
            MSG msg;
            for (int i = 0; posted && i < 6000 && !answer->done; ++i) {  // guard against a hang
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                Sleep(10);
            }
        } else {
            ask();
        }
        stop = true;
        watcher.join();
        ASSERT_TRUE(answer->done);
        EXPECT_FALSE(answer->chosen);
        EXPECT_EQ(answer->error, 0u);
        EXPECT_EQ(seen.load(), 1);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    DestroyWindow(owner);
    UnregisterClassW(L"OpenDialogOwner", nullptr);
}

}  // namespace
