// What the six page windows share: a skinned window that shows one page in
// a browser control, hands its browser slots out by the control's name,
// answers the page's calls through "CallFunction" and "RegisterRequest",
// and removes the cover from the main window when it closes.
//
// Threads: the browser slots and the page functions run on the browser
// runtime's thread. They touch only atomics and the browser object (whose
// operations are safe from there) and hand every window and control
// operation to the window's own thread with RunOnWindowThread. The first
// load goes there too: the browser may report its creation before the
// control, on the window's thread, has finished asking for it, and a load
// asked for before then would be dropped. When the window is destroyed
// its browser is closed and waited for (bounded), and the window's slots
// and page functions are cut off from the browser, waiting for one under
// way: a browser that outlives the bound, with its late events, never
// reaches the object after it is gone.
#pragma once

#include <duilib/UIlib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "browser/browser_slots.h"
#include "cef_browser_ui.h"
#include "include/cef_values.h"

// One page call read from the bridge's argument list: argument 1 is the
// function name, argument 2 (when there are more than two) the parameter
// text, a JSON object. Argument 0, the module name, is not used.
struct PageCall {
    std::string name;
    std::string params;
};
PageCall ReadPageCall(CefRefPtr<CefListValue> args);

// The members a page function reads from its parameter text. The text is
// parsed only when it is longer than 2 characters; text that is not JSON or
// a member that is missing leaves the member empty.
struct PageParams {
    std::wstring url;
    std::wstring path;
    bool hasId = false;  // "id" was given as a number or as digits
    int id = 0;
};
PageParams ReadPageParams(const std::string& params);

// Reply values of the page functions; null is no value (the page sees
// "DONE").
CefRefPtr<CefValue> BoolReply(bool value);
CefRefPtr<CefValue> IntReply(int value);
CefRefPtr<CefValue> StringReply(const std::wstring& text);

// The JSON text getSoftInfo answers: {"version","channel","osinfo"}, written
// with a JSON writer whatever the values hold.
std::wstring SoftInfoJson();
// getSoftInfo: the text above, logged, as a string reply.
CefRefPtr<CefValue> SoftInfoReply();

// "openBrower": the parameter text's "url" in the user's web browser, when
// the text is longer than 2 characters and the address absolute http or
// https.
void OpenBrowserFromPage(const std::string& params);

// Removes the grey cover from the main window.
void RemoveMainCover();

class CPageWindow : public DuiLib::WindowImplBase,
                    public ISetHandleSolt,
                    public DuiLib::ILifeSpanHandleSlot,
                    public DuiLib::ILoadHandleSlot {
public:
    struct Shape {
        LPCTSTR windowClass;
        LPCTSTR skinFile;
        LPCTSTR browserName;
        LPCTSTR paneName;
    };
    // Bound of the wait for the browser to close when the window goes.
    static constexpr DWORD kBrowserCloseWaitMs = 5000;

    explicit CPageWindow(const Shape& shape);
    ~CPageWindow() override;

    LPCTSTR GetWindowClassName() const override { return m_shape.windowClass; }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The kit's own final handling only: the opener or the main window owns
    // the object and deletes it once the window is gone.
    void OnFinalMessage(HWND hWnd) override;

    DuiLib::ILoadHandleSlot* GetLoadHandleSlot(std::wstring control_name) override;
    DuiLib::ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring control_name) override;

    // The page functions, registered as "CallFunction" and "RegisterRequest".
    virtual CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args) = 0;
    virtual CefRefPtr<CefValue> OnRegisterRequest(CefRefPtr<CefListValue> args);

    CCefBrowserUI* Browser() const { return m_pBrowser; }

    // Runs the work on the window's thread, in the order queued; from any
    // thread. Work still queued when the window is destroyed is dropped.
    void RunOnWindowThread(std::function<void()> work);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin"; }
    DuiLib::CDuiString GetSkinFile() override { return m_shape.skinFile; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<DuiLib::UILIB_RESOURCETYPE>(-1);
    }

    // Finds the browser control, its pane and (when the skin has one) the
    // tab layout, and registers the two page functions.
    void FindControlsAndRegister();

    // Window-thread operations.
    void PlaceBrowserInPane();
    void PlaceBrowserInClient();
    // The pane's rectangle, or the client rectangle when the pane has no
    // height (logged).
    void PlaceBrowserInPaneOrClient();
    // Tab page 0 is the browser's: its view is shown again.
    void SelectTab(int index);
    void RepaintBrowserView();
    void BringToTop();
    // Hides the window and removes the cover from the main window.
    void HideAndUncover();

    // The browser's current main-frame address.
    std::wstring CurrentUrl();

    CCefBrowserUI* m_pBrowser = nullptr;
    DuiLib::CControlUI* m_pPane = nullptr;
    DuiLib::CTabLayoutUI* m_pTab = nullptr;

private:
    void RunQueuedWork();
    // Closes the browser and waits (bounded) until it has gone; no slot or
    // page function of this window runs after it.
    void CloseBrowserAndWait();

    Shape m_shape;
    std::mutex m_workLock;
    std::deque<std::function<void()>> m_work;  // guarded by m_workLock
};
