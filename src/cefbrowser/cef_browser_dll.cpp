/*
 * Wraps one CBrowserClient. CreateCefWindow makes the client and asks it for a browser, and every
 * other call gets the browser through Browser() and acts on its main frame or host. Browser() is
 * null until creation has been reported and again from DoClose on, so those calls then do nothing
 * or return an empty value. Before CreateCefWindow, client_ is null and every call is a no-op.
 */
#include "cef_browser_dll.h"

namespace DuiLib {

CefRefPtr<CefBrowser> CefBrowserDll::Browser() const {
    return client_ ? client_->GetBrowser() : nullptr;
}

void CefBrowserDll::CreateCefWindow(HWND parent, const CefString& url,
                                    ILifeSpanHandleSlot* life_span, ILoadHandleSlot* load,
                                    IDisplayHandleSolt* display,
                                    ILifeSpanFileDialogSolt* file_dialog) {
    // Each call makes a new client and replaces the reference held before.
    client_ = new CBrowserClient;
    client_->CreateChildBrowser(parent, url, life_span, load, display, file_dialog);
}

void CefBrowserDll::CloseCefWindow() {
    // HoldsBrowser is tested rather than IsCreated, so a browser still closing after DoClose can
    // be forced closed too.
    if (client_ && client_->HoldsBrowser()) client_->ForceCloseBrowser();
}

bool CefBrowserDll::IsCreated() const { return client_ && client_->IsBrowserAvailable(); }

void CefBrowserDll::LoadURL(const CefString& url) {
    if (auto browser = Browser()) browser->GetMainFrame()->LoadURL(url);
}

void CefBrowserDll::LoadRequest(CefRefPtr<CefRequest> request) {
    if (auto browser = Browser()) browser->GetMainFrame()->LoadRequest(request);
}

void CefBrowserDll::ExectueJS(const CefString& code) {
    if (auto browser = Browser()) browser->GetMainFrame()->ExecuteJavaScript(code, CefString(), 0);
}

CefString CefBrowserDll::GetURL() {
    auto browser = Browser();
    return browser ? browser->GetMainFrame()->GetURL() : CefString();
}

HWND CefBrowserDll::GetHwnd() {
    auto browser = Browser();
    return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

bool CefBrowserDll::IsLoading() {
    auto browser = Browser();
    return browser && browser->IsLoading();
}

bool CefBrowserDll::CanGoBack() {
    auto browser = Browser();
    return browser && browser->CanGoBack();
}

bool CefBrowserDll::CanGoForward() {
    auto browser = Browser();
    return browser && browser->CanGoForward();
}

void CefBrowserDll::GoBack() {
    if (auto browser = Browser()) browser->GoBack();
}

void CefBrowserDll::GoForward() {
    if (auto browser = Browser()) browser->GoForward();
}

void CefBrowserDll::Reload() {
    if (auto browser = Browser()) browser->Reload();
}

void CefBrowserDll::ReloadIgnoreCache() {
    if (auto browser = Browser()) browser->ReloadIgnoreCache();
}

void CefBrowserDll::StopLoad() {
    if (auto browser = Browser()) browser->StopLoad();
}

void CefBrowserDll::SetZoomLevel(double level) {
    if (auto browser = Browser()) browser->GetHost()->SetZoomLevel(level);
}

double CefBrowserDll::GetZoomLevel() {
    auto browser = Browser();
    // -1.0 is returned when there is no browser.
    return browser ? browser->GetHost()->GetZoomLevel() : -1.0;
}

void CefBrowserDll::SetFocus(bool focus) {
    if (auto browser = Browser()) browser->GetHost()->SetFocus(focus);
}

void CefBrowserDll::SetFunction(const CefString& name, PageFunction fn) {
    // Without a client the function is not kept anywhere.
    if (client_) client_->SetFunction(name, std::move(fn));
}

void CefBrowserDll::SetDownLoadResult(CefString result) {
    auto browser = Browser();
    if (!browser) return;
    // The string goes to the renderer as argument 0 of this message.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetDownLoadResult");
    message->GetArgumentList()->SetString(0, result);
    browser->SendProcessMessage(PID_RENDERER, message);
}

void CefBrowserDll::CallRegister(CefRefPtr<CefListValue>& list) {
    auto browser = Browser();
    // A null list, like a missing browser, sends nothing.
    if (!browser || !list) return;
    // The message takes its name from the list's first string and carries a copy of the whole
    // list, that name included, as argument 0.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(list->GetString(0));
    message->GetArgumentList()->SetList(0, list->Copy());
    browser->SendProcessMessage(PID_RENDERER, message);
}

}  // namespace DuiLib
