// The page-side handler of one browser, as the renderer application holds it.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"

namespace DuiLib {

class IOnContextCreatedSolt : public virtual CefBaseRefCounted {
public:
    // A new script context of the handler's browser: bind the page functions.
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) = 0;
    // Opens the browser's reply pipe.
    virtual void ConnectPipe(const CefString& pipe_name) = 0;
    // Adds one page-function name.
    virtual void AddFunctionName(const CefString& name) = 0;
    // Passes a download result to the page.
    virtual void OnDownLoadResult(const CefString& result) = 0;
    // The browser is closing: later page calls get no answer and the reply
    // pipe is closed. Functions the pages still hold stay callable.
    virtual void OnBrowserClosed() = 0;
};

}  // namespace DuiLib
