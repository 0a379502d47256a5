// Runs a common dialog's GTK dialog modally on the display thread.
#include "display_dialog.h"

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "display_internal.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

// Display thread: the GTK window of the owner's top-level window, or null.
GtkWidget* ParentFor(HWND owner) {
    GtkWidget* container = owner ? DisplayContainerFor(owner) : nullptr;
    GtkWidget* top = container ? gtk_widget_get_toplevel(container) : nullptr;
    return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

// Display thread: builds and shows the dialog; `closed` runs once, after
// the answer was read and the dialog destroyed. Returns the dialog, for a
// cancel from outside.
GtkWidget* Show(HWND owner, const DisplayDialog& dialog, std::function<void()> closed) {
    GtkWidget* widget = dialog.build(ParentFor(owner));
    struct Closing {
        std::function<void(GtkWidget*, int)> answered;
        std::function<void()> closed;
    };
    auto* closing = new Closing{dialog.answered, std::move(closed)};
    g_signal_connect_data(
        widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* c = static_cast<Closing*>(data);
            if (c->answered) c->answered(GTK_WIDGET(d), response);
            auto finish = std::move(c->closed);
            c->closed = nullptr;
            gtk_widget_destroy(GTK_WIDGET(d));  // frees `c` through the destroy notify
            finish();
        }),
        closing, +[](gpointer data, GClosure*) { delete static_cast<Closing*>(data); },
        GConnectFlags(0));
    gtk_widget_show(widget);
    gtk_window_present(GTK_WINDOW(widget));
    return widget;
}

bool RunOnThisThread(HWND owner, const DisplayDialog& dialog) {
    bool finished = false;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Show(owner, dialog, [&] {
        finished = true;
        g_main_loop_quit(loop);
    });
    if (!finished) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return true;
}

bool HandOver(HWND owner, DisplayDialog dialog) {
    struct Pending {
        GtkWidget* dialog = nullptr;  // display thread only
        bool closed = false;          // display thread only
    };
    auto pending = std::make_shared<Pending>();
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return false;
    const bool posted = RunOnDisplayThread([pending, owner, dialog = std::move(dialog), done] {
        GtkWidget* widget = Show(owner, dialog, [pending, done] {
            pending->closed = true;
            pending->dialog = nullptr;
            SetEvent(done);
        });
        if (!pending->closed) pending->dialog = widget;
    });
    if (!posted) {
        CloseHandle(done);
        return false;
    }
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The thread is ending: close the dialog as cancelled and
                // leave the quit for the caller's loop.
                if (!quit)
                    RunOnDisplayThread([pending] {
                        if (pending->dialog)
                            gtk_dialog_response(GTK_DIALOG(pending->dialog), GTK_RESPONSE_CANCEL);
                    });
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CloseHandle(done);
    if (quit) PostQuitMessage(quitCode);
    return true;
}

}  // namespace

bool WaitForDisplay() {
    EnsureDisplayBackend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!DisplayRunning()) {
        if (!RunOnDisplayThread([] {})) return false;  // none, or it failed
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool RunModalDialog(HWND owner, DisplayDialog dialog) {
    const bool disableOwner = owner && IsWindow(owner) && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    const bool shown =
        IsDisplayThread() ? RunOnThisThread(owner, dialog) : HandOver(owner, std::move(dialog));
    if (disableOwner) EnableWindow(owner, TRUE);
    return shown;
}

}  // namespace win32::detail
