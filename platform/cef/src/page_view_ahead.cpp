#include "src/page_view_ahead.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "src/runtime_internal.h"
#include "src/view_strays.h"

namespace cefimpl {
namespace {

struct ViewAhead {
    WebKitWebView* view = nullptr;
    ViewAheadProgress progress;
    bool processEnded = false;
};

ViewAhead& Ahead() {
    static auto* ahead = new ViewAhead;
    return *ahead;
}

gboolean OnAheadMessage(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (name && std::strcmp(name, kHello) == 0) Ahead().progress.saidHello = true;
    return TRUE;
}

void OnAheadLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) Ahead().progress.startStarted = true;
    if (event == WEBKIT_LOAD_FINISHED) Ahead().progress.startFinished = true;
}

void OnAheadProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
    Ahead().processEnded = true;
}

}  // namespace

WebKitWebView* NewPageView() {
    WatchViewStrays();
    // Pages are drawn with cairo like every window: the engine never tries
    // OpenGL (which the display keeps off), so it has nothing to warn about.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Every request of a page for a new window reaches the life-span
    // handler, also one that no click of the person's started (the engine
    // would block it on its own): the handler decides what becomes of it.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(),
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view);
    return view;
}

void MakeViewAhead() {
    ViewAhead& ahead = Ahead();
    if (ahead.view || !WebContext()) return;
    ahead = ViewAhead{};
    ahead.view = NewPageView();
    g_signal_connect(ahead.view, "user-message-received", G_CALLBACK(OnAheadMessage), &ahead);
    g_signal_connect(ahead.view, "load-changed", G_CALLBACK(OnAheadLoadChanged), &ahead);
    g_signal_connect(ahead.view, "web-process-terminated", G_CALLBACK(OnAheadProcessEnded), &ahead);
    webkit_web_view_load_uri(ahead.view, kStart);
}

WebKitWebView* TakeViewAhead(ViewAheadProgress& progress) {
    ViewAhead& ahead = Ahead();
    if (!ahead.view) return nullptr;
    if (ahead.processEnded) {
        // A new view starts a new process through the usual start-up.
        DropViewAhead();
        return nullptr;
    }
    g_signal_handlers_disconnect_by_data(ahead.view, &ahead);
    WebKitWebView* view = ahead.view;
    progress = ahead.progress;
    ahead = ViewAhead{};
    return view;
}

void DropViewAhead() {
    ViewAhead& ahead = Ahead();
    if (!ahead.view) return;
    g_signal_handlers_disconnect_by_data(ahead.view, &ahead);
    ReleaseViewStrays(GTK_WIDGET(ahead.view));
    gtk_widget_destroy(GTK_WIDGET(ahead.view));
    g_object_unref(ahead.view);
    ahead = ViewAhead{};
}

}  // namespace cefimpl
