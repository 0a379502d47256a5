// The window-kit control that shows a browser: created for the skin element
// "CefBrowser", it requests its browser when the kit initialises it,
// forwards the window's operations to its browser object and keeps the
// browser's view on its own rectangle. The runtime's start and end are here
// too, as statics, for the program's start-up and shutdown.
#pragma once

#include <windows.h>

#include <string>

#include "browser/browser_slots.h"
#include "cef_browser_dll.h"
#include "duilib/UIControl.h"

class CCefBrowserUI : public DuiLib::CControlUI {
public:
    CCefBrowserUI(HWND host, ISetHandleSolt* slots);
    CCefBrowserUI(const CCefBrowserUI&) = default;
    CCefBrowserUI& operator=(const CCefBrowserUI&) = default;
    ~CCefBrowserUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR name) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void DoInit() override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    // Positions the control and moves the browser's view to the same
    // rectangle. The kit's own two-argument form positions the control only.
    using DuiLib::CControlUI::SetPos;
    virtual void SetPos(RECT rc);

    void SetFunction(const CefString& name, PageFunction fn);
    void LoadURL(std::wstring url);
    void LoadRequest(CefRefPtr<CefRequest> request);
    void Reload();
    void ReloadIgnoreCache();
    void StopLoad();
    void GoBack();
    void GoForward();
    void SetZoomLevel(double level);
    void ExectueJS(const CefString& code);
    void SetDownLoadResult(CefString result);
    bool CanGoBack();
    bool CanGoForward();
    bool IsLoading();
    HWND GetHwnd();
    CefString GetURL();

    // Creates the browser with the control's host window and url attribute
    // (the text argument is not used).
    bool CreateCefWindow(CefString url, DuiLib::ILifeSpanHandleSlot* life_span,
                         DuiLib::ILoadHandleSlot* load,
                         DuiLib::ILifeSpanFileDialogSolt* file_dialog,
                         DuiLib::IDisplayHandleSolt* display);
    void CloseCefWindow();
    // The host is about to go: closes the browser and waits, within the
    // bound, until it has gone (a browser still being created is waited for
    // first, as only then can it be closed). Whatever the wait saw, no slot
    // or page function of the host is called once this returns; a browser
    // that outlives the bound still goes, on its own. False when it had not
    // gone within the bound.
    bool CloseCefWindowAndWait(DWORD bound_ms);
    void SetBrowserName(std::wstring name);
    DuiLib::CefBrowserDll GetCefdDll();

    static void InitCef(HINSTANCE instance, std::wstring cache_path, std::wstring log_file);
    static void Quit();
    static void StartCefMessageLoop();

private:
    // The view of the browser while it is available.
    CefRefPtr<CefBrowser> Browser();

    std::wstring url_;
    DuiLib::CefBrowserDll browser_;
    ISetHandleSolt* slots_ = nullptr;
    HWND host_ = nullptr;
    std::wstring name_;
    bool created_ = false;
};
