// The shape the four account windows add to a page window: a page of the
// service's pages host loaded with the user's access token (the authorised
// load), a tab layout with the page (0), a waiting animation (1) and an
// error page (2), a load count, the error page's "refresh" and "closebtn",
// and the login-failure steps that hand the user back to the main window.
#pragma once

#include <atomic>
#include <string>

#include "page_window.h"

// True for an address a page window may load: one the page bridge serves.
bool IsLoadableInPageWindow(const std::wstring& url);

// The full address of a page on the pages host: the deployment's pages host
// followed by the path.
std::wstring ServicePageAddress(const wchar_t* path);

class CServicePageWindow : public CPageWindow {
public:
    // Tab pages.
    static constexpr int kPageTab = 0;
    static constexpr int kWaitTab = 1;
    static constexpr int kErrorTab = 2;

    CServicePageWindow(const Shape& shape, const wchar_t* pagePath);

    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // The main window shows a kept window again: load count 0, optionally
    // the waiting page, and a reload when the browser exists, so the next
    // load end sends the authorised request again. Window thread.
    void PrepareShowAgain(bool showWaitPage);

    int LoadCount() const { return m_loadCount.load(); }
    const std::wstring& PageAddress() const { return m_pageAddress; }

protected:
    // The first step of the authorised load, when the browser reported its
    // creation: while the load count is 0, the waiting page, the browser in
    // its pane and a plain load of the page address.
    void StartPlainLoad();
    // A load starting while the load count is 0 shows the waiting page.
    void ShowWaitPageWhileFirstLoading();

    // Loads the page address with the user's access token (and, for the
    // membership page, the partner token) and sets the load count to 1.
    // The tokens go into the request's headers only; they are never logged.
    void SendAuthorisedRequest(bool withPartnerToken);
    // True when the browser's main frame shows the page address (or, with
    // `blankToo`, "about:blank").
    bool ShowsPageAddress(bool blankToo);

    // "openWindow": loads the parameter text's "url" in this window. Only
    // an address the page bridge serves (the program's local pages, the
    // service hosts) is loaded; false for a parameter text of 2 characters
    // or fewer and for any other address.
    bool OpenWindowInPlace(const std::string& params);

    // The page reported that its login is no longer valid: the main window
    // signs the user out (wParam of the state message as given) and asks for
    // a new login.
    static void PostLoginFailure(WPARAM stateWParam);

    std::atomic<int> m_loadCount{0};

private:
    std::wstring m_pageAddress;
};
