/*
 * Creates one child browser on the runtime's UI thread, tracks it from creation to close under
 * lock_, and relays the runtime's events to the hosting window's slots. Every call into the window
 * goes through a HostCall guard, so DetachHost can stop new calls and wait for running ones before
 * the window goes. Page-function calls arrive as process messages. They are checked against the
 * bridge's origins and then handed to the bridge. Function names reach the renderer as one list
 * when the first browser is created, or one by one when they are registered later.
 */
#include "browser/browserclient.h"

#include "include/wrapper/cef_closure_task.h"
#include "page_bridge_origin.h"
#include "shell_actions.h"

namespace DuiLib {

namespace {

// A null browser, as before creation is reported, drops the message without sending it.
void SendToRenderer(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
    if (browser) browser->SendProcessMessage(PID_RENDERER, message);
}

// Packs the names as strings at indexes 0, 1, 2 and so on of one SetFunctionName message; two
// names give a list of two.
CefRefPtr<CefProcessMessage> NamesMessage(const std::vector<CefString>& names) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetFunctionName");
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    for (size_t i = 0; i < names.size(); ++i) list->SetString(i, names[i]);
    return message;
}

}  // namespace

// The constructor decides under host_mutex_ whether the call may enter. An entered guard gives
// back its count in the destructor, and the last one out wakes DetachHost. Callers test it as a
// bool before each slot call.
class CBrowserClient::HostCall {
public:
    explicit HostCall(CBrowserClient& client) : client_(client) {
        std::lock_guard lock(client_.host_mutex_);
        // Once host_detached_ is set no guard enters, so from then on the count can only fall.
        entered_ = !client_.host_detached_;
        if (entered_) ++client_.host_calls_;
    }
    ~HostCall() {
        // A guard that never entered added nothing to the count and must take nothing away.
        if (!entered_) return;
        std::lock_guard lock(client_.host_mutex_);
        // Notifies only on the step to zero, which is the state DetachHost's wait is for.
        if (--client_.host_calls_ == 0) client_.host_idle_.notify_all();
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    explicit operator bool() const { return entered_; }

private:
    CBrowserClient& client_;
    bool entered_ = false;
};

CBrowserClient::~CBrowserClient() = default;  // the bridge closes the reply pipe

void CBrowserClient::CreateChildBrowser(HWND parent, const CefString& url,
                                        ILifeSpanHandleSlot* life_span, ILoadHandleSlot* load,
                                        IDisplayHandleSolt* display,
                                        ILifeSpanFileDialogSolt* file_dialog) {
    {
        // Set before the hop to the UI thread, so IsCreating is true from the moment this is
        // called, on any thread.
        base::AutoLock guard(lock_);
        creating_ = true;
    }
    if (!CefCurrentlyOn(TID_UI)) {
        // The reference keeps the client alive until the posted task has run, even if its owner
        // drops it in between.
        CefRefPtr<CBrowserClient> self(this);
        CefPostTask(
            TID_UI, base::Closure([self, parent, url, life_span, load, display, file_dialog] {
                self->CreateChildBrowser(parent, url, life_span, load, display, file_dialog);
            }));
        return;
    }
    CefWindowInfo info;
    info.SetAsChild(parent, RECT{0, 0, 1, 1});
    // Everything the callbacks read is stored before CreateBrowser, because OnAfterCreated reads
    // start_url_ and the slots once the browser exists.
    host_window_ = parent;
    life_span_slot_ = life_span;
    load_slot_ = load;
    display_slot_ = display;
    file_dialog_slot_ = file_dialog;
    start_url_ = url;
    // Creation is asynchronous and OnAfterCreated clears creating_ on success, so only a refused
    // request clears it here.
    if (!CefBrowserHost::CreateBrowser(info, this, url, CefBrowserSettings(), nullptr)) {
        base::AutoLock guard(lock_);
        creating_ = false;
    }
}

void CBrowserClient::ForceCloseBrowser() {
    // The browser is copied under lock_ and closed outside it. browser_ is tested rather than
    // available_, so a browser already past DoClose can still be forced closed.
    CefRefPtr<CefBrowser> browser;
    {
        base::AutoLock guard(lock_);
        browser = browser_;
    }
    if (browser) browser->GetHost()->CloseBrowser(true);
}

CefRefPtr<CefBrowser> CBrowserClient::GetBrowser() {
    base::AutoLock guard(lock_);
    // Null from DoClose on, although browser_ is kept until OnBeforeClose.
    return available_ ? browser_ : nullptr;
}

bool CBrowserClient::IsBrowserAvailable() {
    base::AutoLock guard(lock_);
    return available_;
}

bool CBrowserClient::IsCreating() {
    base::AutoLock guard(lock_);
    return creating_;
}

bool CBrowserClient::HoldsBrowser() {
    base::AutoLock guard(lock_);
    return browser_ != nullptr;
}

void CBrowserClient::DetachHost() {
    {
        std::unique_lock lock(host_mutex_);
        // Set first, so no HostCall made after this point enters while the count drains.
        host_detached_ = true;
        // On the runtime's thread a call under way is one this is nested in,
        // which cannot return before this does.
        if (!CefCurrentlyOn(TID_UI)) host_idle_.wait(lock, [this] { return host_calls_ == 0; });
    }
    std::lock_guard announce(announce_mutex_);
    // Taken after the wait, so off the UI thread the bridge is cleared only once no page function
    // is running.
    bridge_.Clear();
}

void CBrowserClient::SetFunction(const CefString& name, PageFunction fn) {
    std::lock_guard announce(announce_mutex_);
    // Only a name the bridge reports as added is sent. Under announce_mutex_ the name reaches the
    // renderer either in OnAfterCreated's full list or in this single message, never both.
    const bool added = bridge_.SetFunction(name, std::move(fn));
    if (added && announced_to_) SendToRenderer(announced_to_, NamesMessage({name}));
}

std::wstring CBrowserClient::GetPipeName() {
    // The reply pipe is made in OnAfterCreated under lock_, which this read pairs with.
    base::AutoLock guard(lock_);
    return bridge_.PipeName();
}

std::wstring CBrowserClient::ShowOpenFileDialog() {
    // One existing file, whatever the page asked for; the read-only box
    // starts ticked.
    wchar_t path[MAX_PATH] = {};
    // GetOpenFileNameW fails, and this returns empty, both on cancel and when the chosen path does
    // not fit the MAX_PATH buffer.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = host_window_;
    // With no filter every file is listed, and nFilterIndex has nothing to pick.
    ofn.lpstrFilter = nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"*.*";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_READONLY;
    if (!::GetOpenFileNameW(&ofn)) return std::wstring();
    return path;
}

bool CBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                              CefRefPtr<CefProcessMessage> message) {
    // The renderer binds page functions only in frames of the bridge's
    // origins; a call from a page that has since left them is refused
    // here too. Every call still gets its one reply.
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    // A null browser or frame is refused like a foreign origin. Returning false reports the
    // message as unhandled, while the reply is still written.
    if (!frame || !origin_check_.Allows(frame->GetURL())) {
        bridge_.WriteReply(u"DONE");
        return false;
    }
    // The window's functions run only while the window is there.
    HostCall call(*this);
    if (!call) {
        bridge_.WriteReply(u"DONE");
        return false;
    }
    return bridge_.Dispatch(message);
}

void CBrowserClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model) {
    if (!params || !model) return;
    // Only menus flagged as page or frame menus are emptied, and an empty model makes the runtime
    // show no menu. Menus of other kinds keep their items.
    if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) && model->GetCount() > 0)
        model->Clear();
}

bool CBrowserClient::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>,
                                 DragOperationsMask) {
    // True cancels every drag that enters the browser.
    return true;
}

bool CBrowserClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   const CefString& target_url, const CefString&,
                                   WindowOpenDisposition, bool, const CefPopupFeatures&,
                                   CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                                   bool*) {
    // Pop-ups go to the system's browser, and only web addresses do: a page
    // must not make the shell open a file or a program.
    const std::wstring url = target_url.ToWString();
    // Whether or not the address is opened, returning true keeps the runtime from creating a popup
    // browser.
    if (IsWebAddress(url))
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

void CBrowserClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    std::wstring pipe_name;
    bool first = false;
    {
        base::AutoLock guard(lock_);
        // Cleared for every reported browser, first or not.
        creating_ = false;
        // Only the first browser reported is kept. A later one is not stored, gets no pipe and is
        // not announced to.
        if (!browser_) {
            first = true;
            browser_ = browser;
            available_ = true;
            // Made under lock_ so GetPipeName never reads a half-set name; the pipe is keyed by
            // the browser's identifier.
            pipe_name = bridge_.CreateReplyPipe(browser->GetIdentifier());
        }
    }
    if (first) {
        CefRefPtr<CefProcessMessage> created = CefProcessMessage::Create("CreateBrowser");
        created->GetArgumentList()->SetString(0, pipe_name);
        // Sent before any names, so the renderer has the pipe name first.
        SendToRenderer(browser, created);

        std::lock_guard announce(announce_mutex_);
        // A start address outside the bridge's origins leaves announced_to_ null. Then neither
        // this list nor later SetFunction calls send names to this browser.
        if (start_url_.empty() || IsBridgeOrigin(start_url_)) {
            announced_to_ = browser;
            const std::vector<CefString> names = bridge_.Names();
            // An empty list sends nothing; names registered later go singly through SetFunction.
            if (!names.empty()) SendToRenderer(browser, NamesMessage(names));
        }
    }
    // No lock is held here: the window may hand the event to its own thread
    // by a sent message while that thread asks this client about its browser.
    HostCall call(*this);
    if (!call) {
        // The window went before its browser came: nobody else closes it.
        if (first && browser->GetHost()) browser->GetHost()->CloseBrowser(true);
        return;
    }
    if (life_span_slot_) life_span_slot_->OnAfterCreated(browser);
}

bool CBrowserClient::DoClose(CefRefPtr<CefBrowser> browser) {
    {
        HostCall call(*this);
        if (call && life_span_slot_) life_span_slot_->DoClose(browser);  // no lock held, as above
    }
    {
        std::lock_guard announce(announce_mutex_);
        // From here SetFunction sends nothing, since announced_to_ is null, and the bridge holds
        // no functions.
        bridge_.Clear();
        announced_to_ = nullptr;
    }
    {
        base::AutoLock guard(lock_);
        // GetBrowser and IsBrowserAvailable report no browser from now on, though browser_ stays
        // until OnBeforeClose.
        available_ = false;
    }
    // The renderer is told only after the host side has been cleared.
    SendToRenderer(browser, CefProcessMessage::Create("CloseBrowser"));
    // True keeps the runtime from sending its own close message to the top-level window.
    return true;
}

void CBrowserClient::OnBeforeClose(CefRefPtr<CefBrowser>) {
    {
        base::AutoLock guard(lock_);
        // HoldsBrowser turns false here, and ForceCloseBrowser then has nothing to close.
        browser_ = nullptr;
    }
    std::lock_guard announce(announce_mutex_);
    announced_to_ = nullptr;
}

bool CBrowserClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&,
                                   CefEventHandle os_event, bool*) {
    // True marks Alt-key system messages as handled before the page gets them. Other keys, and
    // events without an OS message, go on.
    return os_event && (os_event->message == WM_SYSKEYDOWN || os_event->message == WM_SYSKEYUP);
}

bool CBrowserClient::OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode, const CefString&,
                                  const CefString&, const std::vector<CefString>&,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
    // The before and after slots get separate guards. No call is counted while the modal dialog is
    // open, so DetachHost never waits on the user.
    if (HostCall call(*this); call && file_dialog_slot_)
        file_dialog_slot_->OnBeforeFileDialog(browser);
    // Mode, title, default path and filters are ignored, and the same single-file dialog is always
    // shown.
    const std::wstring path = ShowOpenFileDialog();
    if (HostCall call(*this); call && file_dialog_slot_)
        file_dialog_slot_->OnAfterFileDialog(browser);
    // An empty path, from cancel or failure, cancels the request. Otherwise the one path goes back
    // with the page's filter index unchanged. True tells the runtime the dialog was handled here.
    if (path.empty())
        callback->Cancel();
    else
        callback->Continue(selected_accept_filter, {CefString(path)});
    return true;
}

void CBrowserClient::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
    HostCall call(*this);
    // This and each display and load event below run their slot only under an entered guard and
    // only when that slot was given.
    if (call && display_slot_) display_slot_->OnAddressChange(browser, frame, url);
}

void CBrowserClient::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnTitleChange(browser, title);
}

void CBrowserClient::OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                        const std::vector<CefString>& icon_urls) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnFaviconURLChange(browser, icon_urls);
}

void CBrowserClient::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnFullscreenModeChange(browser, fullscreen);
}

bool CBrowserClient::OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnTooltip(browser, text);
    // True tells the runtime the tooltip was handled, so it shows none of its own.
    return true;
}

void CBrowserClient::OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnStatusMessage(browser, value);
}

bool CBrowserClient::OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                                      const CefString& source, int line) {
    HostCall call(*this);
    if (call && display_slot_) display_slot_->OnConsoleMessage(browser, message, source, line);
    // True stops the runtime from also writing the message to its own console output.
    return true;
}

void CBrowserClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading,
                                          bool canGoBack, bool canGoForward) {
    HostCall call(*this);
    if (call && load_slot_)
        load_slot_->OnLoadingStateChange(browser, isLoading, canGoBack, canGoForward);
}

void CBrowserClient::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 TransitionType) {
    HostCall call(*this);
    // The transition type is not passed on to the slot.
    if (call && load_slot_) load_slot_->OnLoadStart(browser, frame);
}

void CBrowserClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               int httpStatusCode) {
    HostCall call(*this);
    if (call && load_slot_) load_slot_->OnLoadEnd(browser, frame, httpStatusCode);
}

void CBrowserClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 ErrorCode errorCode, const CefString& errorText,
                                 const CefString& failedUrl) {
    HostCall call(*this);
    // Forwarded with the failed address and error text unchanged, under the same guard as the
    // events above.
    if (call && load_slot_)
        load_slot_->OnLoadError(browser, frame, errorCode, errorText, failedUrl);
}

}  // namespace DuiLib
