// The renderer side inside a web process (the web process's main thread).
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_v8.h"

namespace cefimpl::renderer {

// Called by the extension's entry.
void Initialize(WebKitWebExtension* extension, GVariant* userData);

// The renderer browser of a page (null while the page has no identifier).
CefRefPtr<CefBrowser> BrowserForPage(WebKitWebPage* page);
CefRefPtr<CefFrame> FrameFor(WebKitFrame* frame, WebKitWebPage* page);

// Script contexts: a frame's context in a script world (null: the default
// world), which remembers its page and frame once tagged. The layer holds a
// frame's tagged context while it is the frame's current one.
JSGlobalContextRef FrameScriptContext(WebKitFrame* frame, WebKitScriptWorld* world = nullptr);
void TagContext(JSGlobalContextRef context, WebKitWebPage* page, WebKitFrame* frame);
CefRefPtr<CefV8Context> WrapContext(JSGlobalContextRef context);
JSGlobalContextRef ContextOf(CefRefPtr<CefV8Context> context);

// True inside the web-process extension; the application CefExecuteProcess
// keeps there.
bool InExtension();
void KeepApplication(CefRefPtr<CefApp> app);

// Makes the process read "<programName> --type=renderer" in its command
// line and process lists.
void SetProcessTitle(const std::string& programName);

}  // namespace cefimpl::renderer
