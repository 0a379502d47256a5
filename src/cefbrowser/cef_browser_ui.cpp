/*
 * Implements the browser control. DoInit looks up the host's slots by the control's name and asks
 * its browser object for a browser on the host window; from then on created_ gates every forwarded
 * operation. Visibility and position changes are pushed to the browser's view whenever the client
 * holds a browser. Closing clears created_ first. The waiting close polls the client until the
 * browser is gone, then detaches the host from it.
 */
#include "cef_browser_ui.h"

#include <cwchar>

namespace {

// Poll step of CloseCefWindowAndWait. Both wait phases share one deadline, so a 500 ms bound means
// at most about 50 sleeps in all.
constexpr DWORD kClosePollMs = 10;

}  // namespace

CCefBrowserUI::CCefBrowserUI(HWND host, ISetHandleSolt* slots) : slots_(slots), host_(host) {}

CCefBrowserUI::~CCefBrowserUI() = default;  // the view goes with its host window

LPCTSTR CCefBrowserUI::GetClass() const { return L"CefBrowserUI"; }

LPVOID CCefBrowserUI::GetInterface(LPCTSTR name) {
    // The kit finds this control under the name "CefBrowser"; any other name goes to the base
    // class.
    if (name && std::wcscmp(name, L"CefBrowser") == 0) return this;
    return DuiLib::CControlUI::GetInterface(name);
}

// Null while no client exists; otherwise whatever the client's GetBrowser gives.
CefRefPtr<CefBrowser> CCefBrowserUI::Browser() {
    CefRefPtr<DuiLib::CBrowserClient> client = browser_.GetClient();
    return client ? client->GetBrowser() : nullptr;
}

void CCefBrowserUI::SetVisible(bool visible) {
    DuiLib::CControlUI::SetVisible(visible);
    if (!created_) return;
    // IsVisible, not the argument, is pushed, because the base class decides the resulting
    // visibility.
    if (auto browser = Browser()) browser->GetHost()->SetViewVisible(IsVisible());
}

void CCefBrowserUI::SetInternVisible(bool visible) {
    DuiLib::CControlUI::SetInternVisible(visible);
    if (!created_) return;
    if (auto browser = Browser()) browser->GetHost()->SetViewVisible(IsVisible());
}

void CCefBrowserUI::DoInit() {
    // Without a slot provider the slots stay null and are passed on as they are.
    DuiLib::ILifeSpanFileDialogSolt* file_dialog = nullptr;
    DuiLib::IDisplayHandleSolt* display = nullptr;
    DuiLib::ILoadHandleSlot* load = nullptr;
    DuiLib::ILifeSpanHandleSlot* life_span = nullptr;
    if (slots_) {
        // Looked up by the control's name, so the name attribute or SetBrowserName has to come
        // before DoInit.
        file_dialog = slots_->GetLifeSpanFileDialogSolt(name_);
        display = slots_->GetDisplayHandleSolt(name_);
        load = slots_->GetLoadHandleSlot(name_);
        life_span = slots_->GetLifeSpanHandleSlot(name_);
    }
    browser_.CreateCefWindow(host_, url_, life_span, load, display, file_dialog);
    // Set as soon as creation is requested. Until the browser reports itself, forwarded calls
    // still reach the browser object, which answers neutrally.
    created_ = true;
}

void CCefBrowserUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (name && value) {
        if (std::wcscmp(name, L"name") == 0)
            name_ = value;
        else if (std::wcscmp(name, L"url") == 0)
            url_ = value;
    }
    // The base class still sees every attribute, name and url included.
    DuiLib::CControlUI::SetAttribute(name, value);
}

void CCefBrowserUI::SetPos(RECT rc) {
    DuiLib::CControlUI::SetPos(rc, true);
    // Not gated by created_: without a browser there is no view to move.
    if (auto browser = Browser()) browser->GetHost()->SetViewRect(rc);
}

void CCefBrowserUI::SetFunction(const CefString& name, PageFunction fn) {
    // Before DoInit a registration is dropped, although the browser object itself would accept
    // one.
    if (created_) browser_.SetFunction(name, std::move(fn));
}

void CCefBrowserUI::LoadURL(std::wstring url) {
    if (created_) browser_.LoadURL(url);
}

void CCefBrowserUI::LoadRequest(CefRefPtr<CefRequest> request) {
    if (created_) browser_.LoadRequest(request);
}

void CCefBrowserUI::Reload() {
    if (created_) browser_.Reload();
}

void CCefBrowserUI::ReloadIgnoreCache() {
    if (created_) browser_.ReloadIgnoreCache();
}

void CCefBrowserUI::StopLoad() {
    if (created_) browser_.StopLoad();
}

void CCefBrowserUI::GoBack() {
    if (created_) browser_.GoBack();
}

void CCefBrowserUI::GoForward() {
    if (created_) browser_.GoForward();
}

void CCefBrowserUI::SetZoomLevel(double level) {
    if (created_) browser_.SetZoomLevel(level);
}

void CCefBrowserUI::ExectueJS(const CefString& code) {
    if (created_) browser_.ExectueJS(code);
}

void CCefBrowserUI::SetDownLoadResult(CefString result) {
    if (created_) browser_.SetDownLoadResult(result);
}

bool CCefBrowserUI::CanGoBack() { return created_ && browser_.CanGoBack(); }

bool CCefBrowserUI::CanGoForward() { return created_ && browser_.CanGoForward(); }

bool CCefBrowserUI::IsLoading() { return created_ && browser_.IsLoading(); }

HWND CCefBrowserUI::GetHwnd() { return created_ ? browser_.GetHwnd() : nullptr; }

CefString CCefBrowserUI::GetURL() { return created_ ? browser_.GetURL() : CefString(); }

bool CCefBrowserUI::CreateCefWindow(CefString, DuiLib::ILifeSpanHandleSlot* life_span,
                                    DuiLib::ILoadHandleSlot* load,
                                    DuiLib::ILifeSpanFileDialogSolt* file_dialog,
                                    DuiLib::IDisplayHandleSolt* display) {
    browser_.CreateCefWindow(host_, url_, life_span, load, display, file_dialog);
    created_ = true;
    return true;
}

void CCefBrowserUI::CloseCefWindow() {
    if (!created_) return;
    // Cleared before closing, so calls made while the browser goes are no longer forwarded and a
    // second close returns at once.
    created_ = false;
    browser_.CloseCefWindow();
}

bool CCefBrowserUI::CloseCefWindowAndWait(DWORD bound_ms) {
    CefRefPtr<DuiLib::CBrowserClient> client = browser_.GetClient();
    // No client means no browser was ever requested, so there is nothing to wait for.
    if (!client) return true;
    // The runtime's thread never waits for this one, so waiting here for
    // its callbacks cannot deadlock.
    const ULONGLONG deadline = ::GetTickCount64() + bound_ms;
    while (client->IsCreating() && ::GetTickCount64() < deadline) ::Sleep(kClosePollMs);
    // Closing is requested only after the creation wait, since only a created browser can be
    // closed.
    CloseCefWindow();
    while (client->HoldsBrowser() && ::GetTickCount64() < deadline) ::Sleep(kClosePollMs);
    // Example: with a 500 ms bound and creation taking 300 ms, the close wait has the remaining
    // 200 ms.
    const bool gone = !client->IsCreating() && !client->HoldsBrowser();
    // Detached whatever the outcome, so no slot or page function of the host runs afterwards.
    client->DetachHost();
    return gone;
}

void CCefBrowserUI::SetBrowserName(std::wstring name) { name_ = std::move(name); }

// Returns a copy. Copies share the client, so calls on the copy reach the same browser.
DuiLib::CefBrowserDll CCefBrowserUI::GetCefdDll() { return browser_; }

void CCefBrowserUI::InitCef(HINSTANCE instance, std::wstring cache_path, std::wstring log_file) {
    DuiLib::CefBrowserDll::InitCef(instance, cache_path, log_file);
}

void CCefBrowserUI::Quit() { DuiLib::CefBrowserDll::Quit(); }

void CCefBrowserUI::StartCefMessageLoop() { DuiLib::CefBrowserDll::Run(); }
