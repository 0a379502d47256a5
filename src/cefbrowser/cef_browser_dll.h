// One browser of the main program: its client handler and the operations a
// window performs on it. Copies share the client. Every operation answers
// neutrally (nothing, false, null, empty) while the browser is not
// available: without a client, before the browser reported its creation and
// once it started closing.
#pragma once

#include <windows.h>

#include "browser/browserclient.h"
#include "include/cef_request.h"
#include "page_bridge.h"

namespace DuiLib {

class CefBrowserDll {
public:
    CefBrowserDll() = default;

    // The runtime's start in the browser process (false in any other kind
    // of process), its own message loop, and its end.
    static bool InitCef(HINSTANCE instance, const CefString& cache_path, const CefString& log_file);
    static void Run();
    static void Quit();

    // A new client replaces the held one and starts creating its browser.
    void CreateCefWindow(HWND parent, const CefString& url, ILifeSpanHandleSlot* life_span,
                         ILoadHandleSlot* load, IDisplayHandleSolt* display,
                         ILifeSpanFileDialogSolt* file_dialog);
    // Closes the browser, forced, as long as the client still holds it.
    void CloseCefWindow();
    bool IsCreated() const;

    void LoadURL(const CefString& url);
    void LoadRequest(CefRefPtr<CefRequest> request);
    void ExectueJS(const CefString& code);
    CefString GetURL();
    HWND GetHwnd();
    bool IsLoading();
    bool CanGoBack();
    bool CanGoForward();
    void GoBack();
    void GoForward();
    void Reload();
    void ReloadIgnoreCache();
    void StopLoad();
    void SetZoomLevel(double level);

    // Registers with the client, also before its browser is available.
    void SetFunction(const CefString& name, PageFunction fn);
    // Host-to-renderer sends of the bridge.
    void SetDownLoadResult(CefString result);
    void CallRegister(CefRefPtr<CefListValue>& list);
    void SetParentWndHwnd(HWND parent) { parent_ = parent; }

    // The client of the current browser (null before CreateCefWindow).
    CefRefPtr<CBrowserClient> GetClient() const { return client_; }

private:
    double GetZoomLevel();
    void SetFocus(bool focus);
    CefRefPtr<CefBrowser> Browser() const;

    CefRefPtr<CBrowserClient> client_;
    HWND parent_ = nullptr;
};

}  // namespace DuiLib
