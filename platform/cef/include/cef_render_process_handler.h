// Renderer events of the application (web process's main thread).
//
// A renderer browser stands for one page of a browser-process browser and
// carries that browser's identifier. OnContextCreated is called for every
// new script context of every frame of a page whose browser is known.
#pragma once

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_process_message.h"
#include "cef_v8.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                          CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
        return false;
    }
};

#pragma GCC diagnostic pop
