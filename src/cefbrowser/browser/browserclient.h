// The runtime's client of one browser of the main program: the program's
// fixed browser behaviour (no pop-up browsers, no context menus, no drops,
// no Alt shortcuts inside pages, its own open-file dialog), the forwarding
// of load, life-span and display events to the hosting window's slots, and
// the host side of the page bridge.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "browser/browser_slots.h"
#include "include/base/cef_lock.h"
#include "include/cef_client.h"
#include "page_bridge.h"
#include "page_bridge_origin.h"

namespace DuiLib {

class CBrowserClient : public CefClient,
                       public CefContextMenuHandler,
                       public CefDragHandler,
                       public CefRequestHandler,
                       public CefDisplayHandler,
                       public CefDialogHandler,
                       public CefLifeSpanHandler,
                       public CefKeyboardHandler,
                       public CefLoadHandler {
public:
    CBrowserClient() = default;
    ~CBrowserClient() override;

    // Starts creating the browser as a 1x1 child of `parent`; the hosting
    // control moves it into place later. From any thread: the work is done
    // on the runtime's UI thread.
    void CreateChildBrowser(HWND parent, const CefString& url, ILifeSpanHandleSlot* life_span,
                            ILoadHandleSlot* load, IDisplayHandleSolt* display,
                            ILifeSpanFileDialogSolt* file_dialog);
    // Closes the browser without asking the page.
    void ForceCloseBrowser();
    // The browser while it is available, else null.
    CefRefPtr<CefBrowser> GetBrowser();
    bool IsBrowserAvailable();
    // Whether the client still holds its browser (until OnBeforeClose).
    bool HoldsBrowser();
    // Whether a browser was asked for and has not reported its creation
    // yet: until then it cannot be closed, and its creation will still be
    // reported to the slots.
    bool IsCreating();
    // Ends every call into the hosting window, which is about to go: no
    // slot and no page function of it runs once this has returned, and one
    // under way has returned by then. The page functions are dropped, and a
    // browser whose creation is reported later is closed at once. Called
    // from the window's own thread (never from a slot), so a slot must not
    // wait for that thread.
    void DetachHost();

    // Registers a page function. A name that is new once the browser has
    // announced its functions is announced to the renderer at once.
    void SetFunction(const CefString& name, PageFunction fn);
    // The reply pipe's name; empty before the browser was created.
    std::wstring GetPipeName();

    // The open-file dialog: the chosen path, or empty when cancelled.
    virtual std::wstring ShowOpenFileDialog();

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    // CefContextMenuHandler
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params,
                             CefRefPtr<CefMenuModel> model) override;
    // CefDragHandler
    bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                     DragOperationsMask mask) override;
    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& target_url, const CefString& target_frame_name,
                       WindowOpenDisposition target_disposition, bool user_gesture,
                       const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       bool* no_javascript_access) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    // CefKeyboardHandler
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                       CefEventHandle os_event, bool* is_keyboard_shortcut) override;
    // CefDialogHandler
    bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                      const CefString& default_file_path,
                      const std::vector<CefString>& accept_filters, int selected_accept_filter,
                      CefRefPtr<CefFileDialogCallback> callback) override;
    // CefDisplayHandler
    void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         const CefString& url) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                            const std::vector<CefString>& icon_urls) override;
    void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) override;
    void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                          const CefString& source, int line) override;
    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transition_type) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

protected:
    // The window the browser was created in: the browser has no window of
    // its own, so this is the parent its dialogs are owned by.
    HWND host_window_ = nullptr;
    // The hosting window's slots, set when the browser is created; not
    // owned, and called only until the window detaches (DetachHost).
    ILoadHandleSlot* load_slot_ = nullptr;
    ILifeSpanHandleSlot* life_span_slot_ = nullptr;
    IDisplayHandleSolt* display_slot_ = nullptr;
    ILifeSpanFileDialogSolt* file_dialog_slot_ = nullptr;

private:
    // A call into the hosting window: entered unless the window has
    // detached, counted while it runs.
    class HostCall;

    CefRefPtr<CefBrowser> browser_;
    // Guards the browser, the available flag and the pipe's name, which the
    // hosting window reads from its own thread. Held only around that data,
    // never while a slot or the runtime is called.
    base::Lock lock_;
    PageBridgeHost bridge_;
    // Every page call asks whether its page may use the bridge.
    BridgeOriginCheck origin_check_;
    bool available_ = false;
    bool creating_ = false;

    // The address the browser was created with: the names are announced
    // only when it is one of the bridge's origins (or empty, no page yet).
    CefString start_url_;
    // Orders an announcement against late registrations, so that each name
    // reaches the renderer once. Never taken together with lock_.
    std::mutex announce_mutex_;
    CefRefPtr<CefBrowser> announced_to_;  // set while the names are announced

    // Calls into the hosting window under way, and whether it has detached.
    // Held only around the count, never while the window is called.
    std::mutex host_mutex_;
    std::condition_variable host_idle_;
    int host_calls_ = 0;
    bool host_detached_ = false;

    IMPLEMENT_REFCOUNTING(CBrowserClient);
};

}  // namespace DuiLib
