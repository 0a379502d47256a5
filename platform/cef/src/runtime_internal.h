// Browser-process state of the runtime (display thread unless noted).
#pragma once

#include <string>

#include "include/cef_app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GTlsCertificate GTlsCertificate;

namespace cefimpl {

// The engine's context, created by CefInitialize; null before and after.
WebKitWebContext* WebContext();
// Any thread.
bool RuntimeRunning();
// True when web processes load the renderer extension (display thread).
bool RendererExtensionLoaded();
CefRefPtr<CefApp> Application();

// Closes every open browser (CefShutdown).
void CloseAllBrowsers();

// True when the extra certificate authority vouches for `certificate` as
// the server of `uri` (any thread).
bool TrustedByExtraAuthority(GTlsCertificate* certificate, const std::string& uri);

}  // namespace cefimpl
