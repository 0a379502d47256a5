// Tests of the GTK choosers behind the common dialogs: a helper program run
// without a display, finding the chooser that shows, pressing Escape on it,
// and a watcher thread that acts on the chooser once it is in the state a
// test waits for.
#pragma once

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/src/display_internal.h"
#include "display_thread_call.h"
#include "standin_fixture.h"
#include "run_program.h"

extern char** environ;

namespace testsupport {

// Runs a helper program of the tests without DISPLAY: its exit code, or -1
// when it could not be started or did not end normally.
inline int ExitCodeWithoutDisplay(const std::string& helperName) {
    std::string program = HelperPath(helperName);
    std::vector<std::string> env = testsupport::EnvironmentWithout("DISPLAY");
    std::vector<char*> envp = testsupport::Pointers(env);
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// True when an X display is set and the layer's display thread runs (waits
// for it to start).
inline bool DisplayThreadRuns() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    win32::detail::EnsureDisplayBackend();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!win32::detail::DisplayRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return win32::detail::DisplayRunning();
}

// Makes a dialog call here, or on the display thread while this thread keeps
// dispatching its messages (its windows stay alive). The call must own what
// it captures. True once it has returned; false when it did not within the
// guard.
inline bool MakeDialogCall(bool onDisplayThread, std::function<void()> call,
                           std::chrono::seconds guard) {
    if (!onDisplayThread) {
        call();
        return true;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!win32::detail::RunOnDisplayThread([call = std::move(call), done] {
            call();
            *done = true;
        }))
        return false;
    const auto until = std::chrono::steady_clock::now() + guard;
    MSG msg;
    while (!*done && std::chrono::steady_clock::now() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return *done;
}

// Display thread: the visible file or folder chooser, or null.
inline GtkWidget* VisibleChooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// Display thread: an Escape press delivered to the window as GTK gets it
// from the server.
inline void PressEscape(GtkWidget* window) {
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

// Watches from a thread of its own while a dialog call runs: `look` runs on
// the display thread every 10 ms and answers 0 until it has acted on the
// chooser, then what it saw there. When the dialog call has not ended once
// the guard has passed (the chooser never reached the state `look` waits
// for, or ignored what was done), the chooser is cancelled, so the call
// still ends, and the watch answers kIgnored.
class ChooserWatch {
public:
    static constexpr int kIgnored = -1;

    ChooserWatch(std::function<int()> look, std::chrono::seconds guard)
        : thread_([this, look = std::move(look), guard] { Watch(look, guard); }) {}
    ~ChooserWatch() { Stop(); }

    // Ends the watch (once the dialog call has returned): what `look` saw,
    // 0 when it never acted.
    int Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    void Watch(const std::function<int()>& look, std::chrono::seconds guard) {
        const auto until = std::chrono::steady_clock::now() + guard;
        auto waiting = [&] { return !stop_ && std::chrono::steady_clock::now() < until; };
        while (waiting()) {
            // Every look is waited for, however long the display thread is
            // busy building the chooser: a look given up on would still act,
            // with nobody noting what it saw.
            const std::optional<int> state = CallOnDisplayThread<int>(look, guard);
            if (!state) return;  // no display thread, or it is stuck
            if (*state != 0) {
                seen_ = *state;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stop_) {
            seen_ = kIgnored;
            win32::detail::RunOnDisplayThread([] {
                if (GtkWidget* chooser = VisibleChooser())
                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
            });
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> seen_{0};
    std::thread thread_;
};

}  // namespace testsupport
