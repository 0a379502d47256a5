/*
 * Runs the about window. Once the browser exists, it is placed in its pane on the window thread
 * and loads the local about page. Each load end hands the page api.about with the product version
 * as JSON and then places the browser again. The page's calls get the software info, close the
 * window by posting WM_CLOSE or open an outside browser. Closing removes the main window's cover
 * first.
 */
#include "abouts.h"

#include <json/json.h>

#include "app_globals.h"
#include "file_utils.h"
#include "main_window.h"
#include "page_call.h"
#include "text_convert.h"

namespace {

// {"version":"a.b.c.d"}, the argument of the page's api.about.
std::wstring AboutArgument() {
    Json::Value argument(Json::objectValue);
    // The wide version text goes to UTF-8 for the JSON, and the written string comes back to wide
    // text for the page call.
    argument["version"] = Korvix::WideToNarrow(GetProductVersionString(), CP_UTF8);
    Json::StreamWriterBuilder writer;
    // Empty indentation writes the object on one line, fit to be passed as a script argument.
    writer["indentation"] = "";
    return Korvix::NarrowToWide(Json::writeString(writer, argument), CP_UTF8);
}

}  // namespace

LRESULT RemoveCoverOnClose(CCefBrowserUI* browser, UINT uMsg, BOOL& bHandled) {
    if (uMsg == WM_CLOSE && browser) RemoveMainCover();
    // FALSE lets the usual handling still run, so the close goes on once the cover is gone.
    bHandled = FALSE;
    return 0;
}

void MainWindowNotTopMost() {
    // Not activated: the main window must stay below the cover and this
    // window.
    ::SetWindowPos(main_window::Handle(), HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

CAbouts::CAbouts()
    : CPageWindow({L"CAboutsClass", L"Abouts.xml", L"AboutsBrowser", L"AboutsBrowserPan"}) {}

void CAbouts::InitWindow() {
    FindControlsAndRegister();
    MainWindowNotTopMost();
}

LRESULT CAbouts::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
    return RemoveCoverOnClose(m_pBrowser, uMsg, bHandled);
}

void CAbouts::OnAfterCreated(CefRefPtr<CefBrowser>) {
    RunOnWindowThread([this] {
        PlaceBrowserInPane();
        if (m_pBrowser) m_pBrowser->LoadURL(AppGlobals().GetAboutPageUrl());
    });
}

void CAbouts::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    CallPageFunction(m_pBrowser, L"api.about", L"%s", AboutArgument().c_str());
    RunOnWindowThread([this] { PlaceBrowserInPaneOrClient(); });
}

CefRefPtr<CefValue> CAbouts::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    if (call.name == "getSoftInfo") return SoftInfoReply();
    if (call.name == "closeWindow") {
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
        // openBrower answers the string TRUE, while closeWindow and unknown names answer the
        // boolean true.
        return StringReply(L"TRUE");
    }
    return BoolReply(true);
}
