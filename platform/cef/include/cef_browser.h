// A browser and its host.
//
// In the browser process a browser is a web view placed in its parent
// window's client area (CefWindowInfo::SetAsChild). Identifiers count from 1
// per process. Every operation may be called from any thread; the work is
// done on the display thread (TID_UI). The view is not a window of its own:
// GetWindowHandle returns null, and the host places and shows it with
// SetViewRect and SetViewVisible.
#pragma once

#include <vector>

#include "cef_base.h"
#include "cef_frame.h"
#include "cef_process_message.h"

class CefBrowserHost;
class CefClient;

// The context requests are made in; the runtime has one.
class CefRequestContext : public CefBaseRefCounted {};

class CefBrowser : public CefBaseRefCounted {
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual bool CanGoBack() = 0;
    virtual void GoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoForward() = 0;
    virtual bool IsLoading() = 0;
    virtual void Reload() = 0;
    virtual void ReloadIgnoreCache() = 0;
    virtual void StopLoad() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual bool HasDocument() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    virtual size_t GetFrameCount() = 0;
    // Browser process: to PID_RENDERER; renderer: to PID_BROWSER. False for
    // the other target or an invalid message. The message is copied.
    virtual bool SendProcessMessage(CefProcessId target_process,
                                    CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowserHost : public CefBaseRefCounted {
public:
    // Creates the browser on the display thread; the client hears
    // OnAfterCreated there. False when the runtime does not run.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              CefRefPtr<CefRequestContext> request_context);
    // Display thread only.
    static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo,
                                                   CefRefPtr<CefClient> client,
                                                   const CefString& url,
                                                   const CefBrowserSettings& settings,
                                                   CefRefPtr<CefRequestContext> request_context);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Asks the client's DoClose, then removes the view and reports
    // OnBeforeClose (also when DoClose returns true).
    virtual void CloseBrowser(bool force_close) = 0;
    // True when the browser was closed (or is closing).
    virtual bool TryCloseBrowser() = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual HWND GetOpenerWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual double GetZoomLevel() = 0;
    virtual void SetZoomLevel(double zoomLevel) = 0;
    virtual void WasResized() = 0;
    virtual void WasHidden(bool hidden) = 0;

    // The view's place in the parent window's client area, and whether it
    // shows.
    virtual void SetViewRect(const RECT& rect) = 0;
    virtual void SetViewVisible(bool visible) = 0;
};
