// Load events of a browser (display thread).
#pragma once

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefLoadHandler : public virtual CefBaseRefCounted {
public:
    typedef cef_errorcode_t ErrorCode;
    typedef cef_transition_type_t TransitionType;
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             TransitionType transition_type) {}
    // httpStatusCode: the response's status; 200 for a page that is not
    // loaded over HTTP (file: and data: addresses).
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int httpStatusCode) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             ErrorCode errorCode, const CefString& errorText,
                             const CefString& failedUrl) {}
};

#pragma GCC diagnostic pop
