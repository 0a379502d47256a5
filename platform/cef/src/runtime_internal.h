// Browser-process state of the runtime (display thread unless noted).
#pragma once

#include <string>

#include "include/cef_app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GTlsCertificate GTlsCertificate;

namespace cefimpl {

// The engine's context, created by CefInitialize; null before and after.
WebKitWebContext* WebContext();
// Any thread.
bool RuntimeRunning();
// True when web processes load the renderer extension (display thread).
bool RendererExtensionLoaded();
CefRefPtr<CefApp> Application();

// The page that a browser shows first, before any page of its caller: its
// load starts the web process and lets the renderer introduce itself.
constexpr char kStartPage[] = "about:blank";
// A view made with the context, already loading the start page (so its web
// process starts beside the program's own start-up work), handed to the
// first browser made; null when there is none (display thread). The caller
// owns the reference.
WebKitWebView* TakeSpareView();

// Closes every open browser (CefShutdown).
void CloseAllBrowsers();

// True when the extra certificate authority vouches for `certificate` as
// the server of `uri` (any thread).
bool TrustedByExtraAuthority(GTlsCertificate* certificate, const std::string& uri);

}  // namespace cefimpl
