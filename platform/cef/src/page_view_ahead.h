// The first page view of the process, made as soon as the engine's context
// exists: its web process starts and loads the start-up page while the
// program is still building its windows, and the first browser takes the
// view over with whatever it has done so far. Display thread only.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace cefimpl {

// The start-up page: loading it starts a view's web process.
inline constexpr char kStart[] = "about:blank";
// What the renderer's new page sends to its view first.
inline constexpr char kHello[] = "cef-layer-hello";

// A new view with the settings every page view has (floating reference
// sunk: the caller owns one reference).
WebKitWebView* NewPageView();

// What the view made ahead has done before a browser took it.
struct ViewAheadProgress {
    bool saidHello = false;      // its renderer page said hello
    bool startStarted = false;   // the start-up page's load started
    bool startFinished = false;  // and finished
};

// Makes the view and starts its start-up page; nothing when one is waiting.
void MakeViewAhead();
// The view made ahead, with one reference for the caller, and its progress;
// null when there is none or its web process has ended (the view is then
// dropped). Its own handlers are gone: the caller connects its own.
WebKitWebView* TakeViewAhead(ViewAheadProgress& progress);
// Drops a view no browser took (the runtime's shut-down).
void DropViewAhead();

}  // namespace cefimpl
