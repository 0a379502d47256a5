// Navigation and resource requests (display thread). The defaults let
// everything through; certificate errors are never overridden.
#pragma once

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    // True cancels the navigation.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) {
        return false;
    }
};

#pragma GCC diagnostic pop
