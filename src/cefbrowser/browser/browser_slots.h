// The interfaces through which a window that hosts a browser hears of its
// browser's events. The client handler forwards to them on the runtime's UI
// thread; a window hands work to its own thread by window messages.
#pragma once

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_load_handler.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace DuiLib {

class ILifeSpanHandleSlot {
public:
    virtual ~ILifeSpanHandleSlot() = default;
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
    virtual void DoClose(CefRefPtr<CefBrowser> browser) {}
    // Declared for windows; the client does not call it.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

class ILoadHandleSlot {
public:
    virtual ~ILoadHandleSlot() = default;
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefLoadHandler::ErrorCode errorCode, const CefString& errorText,
                             const CefString& failedUrl) {}
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
    // httpStatusCode: the status of the page's HTTP response.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int httpStatusCode) {}
};

class IDisplayHandleSolt {
public:
    virtual ~IDisplayHandleSolt() = default;
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 const CefString& url) = 0;
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
    virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                    const std::vector<CefString>& icon_urls) = 0;
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) = 0;
    virtual void OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) = 0;
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) = 0;
    virtual void OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                                  const CefString& source, int line) = 0;
};

class ILifeSpanFileDialogSolt {
public:
    virtual ~ILifeSpanFileDialogSolt() = default;
    virtual void OnBeforeFileDialog(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnAfterFileDialog(CefRefPtr<CefBrowser> browser) = 0;
};

}  // namespace DuiLib

// A window that hosts browser controls hands out its slots by the control's
// name.
class ISetHandleSolt {
public:
    virtual ~ISetHandleSolt() = default;
    virtual DuiLib::ILoadHandleSlot* GetLoadHandleSlot(std::wstring control_name) {
        return nullptr;
    }
    virtual DuiLib::ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring control_name) {
        return nullptr;
    }
    virtual DuiLib::IDisplayHandleSolt* GetDisplayHandleSolt(std::wstring control_name) {
        return nullptr;
    }
    virtual DuiLib::ILifeSpanFileDialogSolt* GetLifeSpanFileDialogSolt(std::wstring control_name) {
        return nullptr;
    }
};

#pragma GCC diagnostic pop
