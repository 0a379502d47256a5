// Browsers in the browser process: a WebKitWebView in the parent window's
// display container, its events turned into the client's callbacks, its
// process messages to the renderer carried as the engine's user messages and
// those from the renderer on a channel of its own (browser_channel.h).
//
// Everything that touches the view runs on the display thread. A new view
// first loads about:blank so that its web process starts (the process's
// first browser takes a view that began this at the runtime's start,
// page_view_ahead.h); the renderer's
// page then says hello, learns the browser's identifier, and only then do
// the messages sent so far and the first real navigation go out, so the
// renderer knows its browser before any page context of it exists (the
// view made ahead sends them before the hello: the engine hands them over
// in that order after the start-up page). The identifier comes with the
// page's end of a new message channel. When the
// view's web process ends, the engine starts another only for a next load,
// and a load under way then never finishes: the view goes through the
// start-up page again, so a navigation not yet finished still reaches its end.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "display_internal.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request.h"
#include "src/browser_channel.h"
#include "src/file_uri.h"
#include "src/message_codec.h"
#include "src/page_view_ahead.h"
#include "src/runtime_internal.h"
#include "src/view_strays.h"
#include "win32/standin.h"

namespace cefimpl {
namespace {

constexpr char kInit[] = "cef-layer-init";  // browser -> renderer: "(i)" identifier, channel end
constexpr char kHeaders[] = "cef-layer-headers";  // browser -> renderer: "(sa(ss))"
// The address of the page a failed load leaves in the view, as the browser
// the program was written for names its own error page.
constexpr char kErrorPageUri[] = "data:text/html,chromewebdata";
// How often one navigation is made again after the engine cancelled it on
// its own before it is reported as failed.
constexpr int kCancelRetries = 5;
// How often one navigation's web process may end before the navigation is
// reported as failed (a page that ends its process every time).
constexpr int kProcessRestarts = 3;

class BrowserImpl;

int g_nextId = 1;                                // display thread
std::map<int, CefRefPtr<BrowserImpl>>& Live() {  // display thread
    static auto* live = new std::map<int, CefRefPtr<BrowserImpl>>;
    return *live;
}

struct Navigation {
    std::string uri;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
};

cef_errorcode_t NetworkErrorCode(GError* error) {
    if (!error) return ERR_FAILED;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return ERR_ABORTED;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                return ERR_FILE_NOT_FOUND;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                return ERR_UNKNOWN_URL_SCHEME;
            default:
                return ERR_FAILED;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR) return ERR_ABORTED;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return ERR_CONNECTION_REFUSED;
            case G_IO_ERROR_HOST_NOT_FOUND:
                return ERR_NAME_NOT_RESOLVED;
            case G_IO_ERROR_TIMED_OUT:
                return ERR_TIMED_OUT;
            case G_IO_ERROR_CONNECTION_CLOSED:
                return ERR_CONNECTION_CLOSED;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return ERR_ADDRESS_UNREACHABLE;
            default:
                return ERR_FAILED;
        }
    }
    return ERR_FAILED;
}

cef_errorcode_t CertificateErrorCode(GTlsCertificateFlags flags) {
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
    if (flags & (G_TLS_CERTIFICATE_NOT_ACTIVATED | G_TLS_CERTIFICATE_EXPIRED))
        return ERR_CERT_DATE_INVALID;
    if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
    return ERR_CERT_INVALID;
}

// The virtual key of a GDK key value (the keys a handler looks at).
int VirtualKey(guint keyval) {
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9))
        return static_cast<int>(upper);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return VK_F1 + static_cast<int>(keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Return:
            return VK_RETURN;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_Tab:
            return VK_TAB;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Left:
            return VK_LEFT;
        case GDK_KEY_Right:
            return VK_RIGHT;
        case GDK_KEY_Up:
            return VK_UP;
        case GDK_KEY_Down:
            return VK_DOWN;
        case GDK_KEY_Delete:
            return VK_DELETE;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
            return VK_MENU;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return VK_CONTROL;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return VK_SHIFT;
        default:
            return 0;
    }
}

class FrameImpl;

bool IsErrorPage(const char* uri) { return uri && std::string(uri) == kErrorPageUri; }

std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool BrowserImplIgnored(const char* uri) { return uri && std::string(uri) == kStart; }
bool BackIsStart(WebKitWebView* view);

class BrowserImpl : public CefBrowser, public CefBrowserHost {
public:
    BrowserImpl(int id, CefRefPtr<CefClient> client, const CefWindowInfo& info)
        : id_(id), client_(client), parent_(info.parent_window) {
        rect_ = RECT{info.x, info.y, info.x + info.width, info.y + info.height};
        visible_ = (info.style & WS_VISIBLE) != 0 || info.style == 0;
    }

    // ---- CefBrowser ----
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    bool CanGoBack() override {
        std::lock_guard lock(mutex_);
        return canGoBack_;
    }
    void GoBack() override {
        OnView([](BrowserImpl*, WebKitWebView* v) {
            if (!BackIsStart(v)) webkit_web_view_go_back(v);
        });
    }
    bool CanGoForward() override {
        std::lock_guard lock(mutex_);
        return canGoForward_;
    }
    void GoForward() override {
        OnView([](BrowserImpl*, WebKitWebView* v) { webkit_web_view_go_forward(v); });
    }
    bool IsLoading() override {
        std::lock_guard lock(mutex_);
        return loading_;
    }
    // On the error page a reload tries the failed address again.
    void Reload() override {
        OnView([](BrowserImpl* self, WebKitWebView* v) {
            if (self->errorShown_)
                self->Load(self->last_);
            else
                webkit_web_view_reload(v);
        });
    }
    void ReloadIgnoreCache() override {
        OnView([](BrowserImpl* self, WebKitWebView* v) {
            if (self->errorShown_)
                self->Load(self->last_);
            else
                webkit_web_view_reload_bypass_cache(v);
        });
    }
    void StopLoad() override {
        OnView([](BrowserImpl* self, WebKitWebView* v) {
            self->superseded_ = true;
            self->sentUnstarted_ = false;
            webkit_web_view_stop_loading(v);
        });
    }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override {
        return that && that->GetIdentifier() == id_;
    }
    bool IsPopup() override { return false; }
    bool HasDocument() override {
        std::lock_guard lock(mutex_);
        return !url_.empty();
    }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    size_t GetFrameCount() override { return 1; }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        if (target != PID_RENDERER || !message || !message->IsValid()) return false;
        GVariant* params = g_variant_ref_sink(EncodeMessage(message));
        std::string name = message->GetName().ToString();
        CefRefPtr<BrowserImpl> self(this);
        return win32::detail::RunOnDisplayThread([self, name, params] {
            self->Post(name, params);
            g_variant_unref(params);
        });
    }

    // ---- CefBrowserHost ----
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void CloseBrowser(bool) override {
        CefRefPtr<BrowserImpl> self(this);
        win32::detail::RunOnDisplayThread([self] { self->Close(); });
    }
    bool TryCloseBrowser() override {
        CloseBrowser(false);
        return true;
    }
    void SetFocus(bool focus) override {
        OnView([focus](BrowserImpl*, WebKitWebView* v) {
            if (focus) gtk_widget_grab_focus(GTK_WIDGET(v));
        });
    }
    HWND GetWindowHandle() override { return nullptr; }
    HWND GetOpenerWindowHandle() override { return nullptr; }
    CefRefPtr<CefClient> GetClient() override { return client_; }
    double GetZoomLevel() override {
        std::lock_guard lock(mutex_);
        return zoomLevel_;
    }
    void SetZoomLevel(double level) override {
        {
            std::lock_guard lock(mutex_);
            zoomLevel_ = level;
        }
        OnView([level](BrowserImpl*, WebKitWebView* v) {
            webkit_web_view_set_zoom_level(v, std::pow(1.2, level));
        });
    }
    void WasResized() override {}
    void WasHidden(bool hidden) override { SetViewVisible(!hidden); }
    void SetViewRect(const RECT& rect) override {
        OnView([rect](BrowserImpl* self, WebKitWebView*) {
            self->rect_ = rect;
            self->Place();
        });
    }
    void SetViewVisible(bool visible) override {
        OnView([visible](BrowserImpl* self, WebKitWebView*) {
            self->visible_ = visible;
            self->Place();
        });
    }

    // ---- used by frames ----
    void Navigate(Navigation navigation) {
        CefRefPtr<BrowserImpl> self(this);
        win32::detail::RunOnDisplayThread([self, navigation] {
            if (self->closed_) return;
            self->pending_ = navigation;
            self->hasPending_ = true;
            self->restarts_ = 0;
            self->RestartStartUp();  // when the web process has ended
            if (self->CanSendAheadOfHello())
                self->SendAheadOfHello();
            else
                self->StartPending();
        });
    }
    void RunScript(const std::string& code, const std::string& url) {
        OnView([code, url](BrowserImpl*, WebKitWebView* v) {
            webkit_web_view_evaluate_javascript(v, code.c_str(), static_cast<gssize>(code.size()),
                                                nullptr, url.empty() ? nullptr : url.c_str(),
                                                nullptr, nullptr, nullptr);
        });
    }
    CefString Url() {
        std::lock_guard lock(mutex_);
        return CefString(url_);
    }

    // ---- display thread ----
    void Create(const std::string& url);
    void Close();
    void ViewGone();

private:
    // Runs `work` on the display thread while the view exists.
    template <class F>
    void OnView(F work) {
        CefRefPtr<BrowserImpl> self(this);
        win32::detail::RunOnDisplayThread([self, work] {
            if (self->view_ && !self->closed_) work(self.get(), self->view_);
        });
    }

    void Place();
    // retry: the engine's own failed attempt is made again, unreported.
    void Load(const Navigation& navigation, bool retry = false);
    void Retry(const Navigation& navigation);
    // The caller's latest navigation, once the renderer knows the browser
    // and the start-up page has loaded (a later start-up step would cancel
    // it).
    void StartPending() {
        if (!ready_ || !startDone_ || !hasPending_ || closed_) return;
        hasPending_ = false;
        Load(pending_);
    }
    // The web process is gone: the start-up page loads in a new one, and
    // what is pending goes out once its page has said hello.
    void RestartStartUp();
    // A failed load that was not cancelled leaves an error page; it is
    // committed once the failed load has finished.
    void FailedLoadEnds(cef_errorcode_t code, const std::string& uri, const std::string& text);
    void CommitDueErrorPage();
    void Post(const std::string& name, GVariant* params);
    void SendToPage(const char* name, GVariant* params);
    // A new page: a new message channel, its end sent with the identifier.
    void Introduce();
    // The same, then what was sent for the page before (in order); what is
    // sent from then on goes to the page at once.
    void IntroduceWithOutbox();
    // The page has said hello: what waited for it goes out.
    void PageSaidHello();
    // The view made ahead, taken before its page said hello, with a first
    // navigation: the page is introduced and the navigation sent at once.
    bool CanSendAheadOfHello() const {
        return aheadUnheard_ && !introducedAhead_ && hasPending_ && !closed_;
    }
    void SendAheadOfHello();
    // A message from the page: handed to the client once the engine has
    // told of the document that sent it (message_frames.h).
    void Received(const FramedMessage& framed);
    // Held messages that may go now go to the client in order, at once: a
    // page's message comes after the engine's events the page saw before
    // it, and before those it caused after it.
    void ReleaseHeld();
    void UpdateState();

    // Signal handlers.
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data);
    static gboolean OnTlsError(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors, gpointer data);
    static void OnTitle(GObject*, GParamSpec*, gpointer data);
    static void OnUri(GObject*, GParamSpec*, gpointer data);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer data);
    static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data);
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data);
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data);
    static gboolean OnFullscreen(WebKitWebView*, gpointer data);
    static gboolean OnLeaveFullscreen(WebKitWebView*, gpointer data);
    static gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                 gpointer data);
    static void OnDestroy(GtkWidget*, gpointer data);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer data);

    // Events of the start-up page are not reported.
    static bool Ignored(const char* uri) { return uri && std::string(uri) == kStart; }
    bool IgnoredNow() const { return Ignored(webkit_web_view_get_uri(view_)); }

    const int id_;
    const CefRefPtr<CefClient> client_;
    const HWND parent_;

    // Display thread.
    WebKitWebView* view_ = nullptr;
    RECT rect_{};
    bool visible_ = true;
    bool ready_ = false;  // the renderer's page knows the identifier
    bool closed_ = false;
    bool inLoad_ = false;                 // a reported load has started and not finished
    bool sentUnstarted_ = false;          // a load went to the engine; its start not yet seen
    bool startPending_ = false;           // the start-up page's load is to start
    bool inStartLoad_ = false;            // the start-up page is loading
    bool startDone_ = false;              // it has loaded: the caller's loads may start
    bool failed_ = false;                 // the current load reported an error
    bool retrying_ = false;               // a failed attempt is being made again
    int cancelRetries_ = 0;               // the engine's cancellations of it made again
    bool tlsAllowed_ = false;             // its certificate was allowed by the extra authority
    bool superseded_ = false;             // the caller stopped or replaced the load under way
    bool errorPageDue_ = false;           // the failed load under way ends on the error page
    bool errorShown_ = false;             // the view shows the error page
    bool processGone_ = false;            // the web process ended; no new one has said hello
    bool aheadUnheard_ = false;           // the view made ahead, its first page not yet heard of
    bool introducedAhead_ = false;        // and that page introduced before its hello
    int restarts_ = 0;                    // web processes ended during the current navigation
    std::string failedUri_, failedText_;  // what the error page names
    bool hasPending_ = false;
    Navigation pending_;
    Navigation last_;
    std::vector<std::pair<std::string, GVariant*>> outbox_;
    BrowserChannel channel_;  // the current page's messages to the browser
    // Page messages whose document the engine has not told of yet, oldest
    // first, each with the page it came from. Those of an earlier page (one
    // whose process ended, or that was replaced) go as they came.
    struct HeldMessage {
        unsigned page;
        FramedMessage framed;
    };
    std::deque<HeldMessage> held_;
    unsigned page_ = 0;          // counts the pages that had a channel
    uint32_t toldDocument_ = 0;  // the current page's latest document the engine told of
    bool dragAsked_ = false;
    bool dragRefused_ = false;

    // Read from any thread.
    std::mutex mutex_;
    std::string url_;
    bool loading_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    double zoomLevel_ = 0;

    friend class FrameImpl;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class FrameImpl : public CefFrame {
public:
    explicit FrameImpl(CefRefPtr<BrowserImpl> browser) : browser_(browser) {}
    bool IsValid() override { return true; }
    void LoadRequest(CefRefPtr<CefRequest> request) override {
        if (!request) return;
        Navigation navigation;
        navigation.uri = request->GetURL().ToString();
        navigation.method = request->GetMethod().ToString();
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        for (auto& [name, value] : headers)
            navigation.headers.emplace_back(name.ToString(), value.ToString());
        browser_->Navigate(navigation);
    }
    void LoadURL(const CefString& url) override {
        Navigation navigation;
        navigation.uri = url.ToString();
        browser_->Navigate(navigation);
    }
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int) override {
        browser_->RunScript(code.ToString(), script_url.ToString());
    }
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetName() override { return CefString(); }
    int64_t GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override { return browser_->Url(); }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

private:
    CefRefPtr<BrowserImpl> browser_;
    IMPLEMENT_REFCOUNTING(FrameImpl);
};

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return new FrameImpl(this); }

class ContextMenuParamsImpl : public CefContextMenuParams {
public:
    ContextMenuParamsImpl(WebKitHitTestResult* hit, const std::string& page) : page_(page) {
        int flags = CM_TYPEFLAG_PAGE;
        if (webkit_hit_test_result_context_is_link(hit)) {
            flags |= CM_TYPEFLAG_LINK;
            link_ = webkit_hit_test_result_get_link_uri(hit) ?: "";
        }
        if (webkit_hit_test_result_context_is_image(hit) ||
            webkit_hit_test_result_context_is_media(hit)) {
            flags |= CM_TYPEFLAG_MEDIA;
            const char* source = webkit_hit_test_result_context_is_image(hit)
                                     ? webkit_hit_test_result_get_image_uri(hit)
                                     : webkit_hit_test_result_get_media_uri(hit);
            source_ = source ? source : "";
        }
        if (webkit_hit_test_result_context_is_selection(hit)) flags |= CM_TYPEFLAG_SELECTION;
        if (webkit_hit_test_result_context_is_editable(hit)) flags |= CM_TYPEFLAG_EDITABLE;
        flags_ = static_cast<TypeFlags>(flags);
    }
    int GetXCoord() override { return 0; }
    int GetYCoord() override { return 0; }
    TypeFlags GetTypeFlags() override { return flags_; }
    CefString GetLinkUrl() override { return CefString(link_); }
    CefString GetSourceUrl() override { return CefString(source_); }
    CefString GetPageUrl() override { return CefString(page_); }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return flags_ & CM_TYPEFLAG_EDITABLE; }

private:
    TypeFlags flags_;
    std::string page_, link_, source_;
    IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

class MenuModelImpl : public CefMenuModel {
public:
    explicit MenuModelImpl(WebKitContextMenu* menu)
        : menu_(WEBKIT_CONTEXT_MENU(g_object_ref(menu))) {}
    ~MenuModelImpl() override { g_object_unref(menu_); }
    bool Clear() override {
        webkit_context_menu_remove_all(menu_);
        return true;
    }
    int GetCount() override { return static_cast<int>(webkit_context_menu_get_n_items(menu_)); }
    bool RemoveAt(int index) override {
        if (index < 0 || index >= GetCount()) return false;
        webkit_context_menu_remove(
            menu_, webkit_context_menu_get_item_at_position(menu_, static_cast<guint>(index)));
        return true;
    }
    CefString GetLabelAt(int index) override {
        if (index < 0 || index >= GetCount()) return CefString();
        WebKitContextMenuItem* item =
            webkit_context_menu_get_item_at_position(menu_, static_cast<guint>(index));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* action = webkit_context_menu_item_get_action(item);
        const char* label = action ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        return CefString(std::string(label ? label : ""));
    }

private:
    WebKitContextMenu* menu_;
    IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

class FileDialogCallbackImpl : public CefFileDialogCallback {
public:
    explicit FileDialogCallbackImpl(WebKitFileChooserRequest* request)
        : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}
    ~FileDialogCallbackImpl() override {
        Finish([](WebKitFileChooserRequest* r) { webkit_file_chooser_request_cancel(r); });
    }
    void Continue(int, const std::vector<CefString>& paths) override {
        std::vector<std::string> posix;
        for (auto& path : paths) {
            std::wstring wide = path.ToWString();
            posix.push_back(!wide.empty() && wide[0] == L'/' ? path.ToString()
                                                             : win32::ToPosixPath(wide));
        }
        Finish([posix](WebKitFileChooserRequest* r) {
            std::vector<const gchar*> files;
            for (auto& p : posix) files.push_back(p.c_str());
            files.push_back(nullptr);
            webkit_file_chooser_request_select_files(r, files.data());
        });
    }
    void Cancel() override {
        Finish([](WebKitFileChooserRequest* r) { webkit_file_chooser_request_cancel(r); });
    }

private:
    void Finish(std::function<void(WebKitFileChooserRequest*)> answer) {
        std::lock_guard lock(mutex_);
        WebKitFileChooserRequest* request = request_;
        request_ = nullptr;
        if (!request) return;
        auto run = [request, answer] {
            answer(request);
            g_object_unref(request);
        };
        if (win32::detail::IsDisplayThread())
            run();
        else
            win32::detail::RunOnDisplayThread(run);
    }

    std::mutex mutex_;
    WebKitFileChooserRequest* request_;
    IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

class DragDataImpl : public CefDragData {
public:
    bool IsFile() override { return true; }
    bool IsLink() override { return false; }
    bool IsFragment() override { return false; }
    CefString GetLinkURL() override { return CefString(); }
    bool GetFileNames(std::vector<CefString>&) override { return false; }

private:
    IMPLEMENT_REFCOUNTING(DragDataImpl);
};

// ---- display thread ----

void BrowserImpl::Create(const std::string& url) {
    // The process's first browser takes the view made at the runtime's
    // start, whose web process may already have said hello.
    ViewAheadProgress ahead;
    view_ = TakeViewAhead(ahead);
    const bool madeAhead = view_ != nullptr;
    if (!view_) view_ = NewPageView();
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUri), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(OnFullscreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
    Place();

    if (auto handler = client_->GetLifeSpanHandler()) handler->OnAfterCreated(this);
    if (closed_) return;
    if (!url.empty()) {
        pending_.uri = url;
        hasPending_ = true;
    }
    if (!RendererExtensionLoaded()) {
        // No renderer to wait for: pages load at once.
        ready_ = true;
        startDone_ = true;
        StartPending();
        return;
    }
    if (madeAhead) {
        // Its start-up goes on from where it is: what has not happened yet
        // is handled as for a new view.
        startDone_ = ahead.startFinished;
        inStartLoad_ = ahead.startStarted && !ahead.startFinished;
        startPending_ = !ahead.startStarted;
        aheadUnheard_ = !ahead.saidHello;
        if (ahead.saidHello)
            PageSaidHello();
        else if (CanSendAheadOfHello())
            SendAheadOfHello();
        return;
    }
    startPending_ = true;
    webkit_web_view_load_uri(view_, kStart);
}

void BrowserImpl::Place() {
    if (!view_ || closed_) return;
    GtkWidget* widget = GTK_WIDGET(view_);
    GtkWidget* container = parent_ ? win32::detail::DisplayContainerFor(parent_) : nullptr;
    GtkWidget* current = gtk_widget_get_parent(widget);
    const POINT offset = parent_ ? win32::detail::SurfaceOffsetInRoot(parent_) : POINT{0, 0};
    const int x = rect_.left + offset.x, y = rect_.top + offset.y;
    if (container && current != container) {
        if (current) gtk_container_remove(GTK_CONTAINER(current), widget);
        gtk_fixed_put(GTK_FIXED(container), widget, x, y);
    } else if (container) {
        gtk_fixed_move(GTK_FIXED(container), widget, x, y);
    }
    gtk_widget_set_size_request(widget, std::max<LONG>(1, rect_.right - rect_.left),
                                std::max<LONG>(1, rect_.bottom - rect_.top));
    gtk_widget_set_visible(widget, visible_);
}

void BrowserImpl::Load(const Navigation& navigation, bool retry) {
    if (!view_ || closed_) return;
    if (!retry) {
        cancelRetries_ = 0;
        tlsAllowed_ = false;
        errorPageDue_ = false;
        if (inLoad_) superseded_ = true;  // the load under way is cancelled by this one
    }
    last_ = navigation;
    // Until the engine reports its start, the load lives only in the engine:
    // a web process that ends in that moment (before the engine has seen it
    // end) takes it along, unreported.
    sentUnstarted_ = true;
    WebKitURIRequest* request = webkit_uri_request_new(EngineUriFor(navigation.uri).c_str());
    // The engine loads pages with GET; the method is kept for the request
    // handler only.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        for (auto& [name, value] : navigation.headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    if (!navigation.headers.empty()) {
        // The engine puts its own Accept on a page request; the renderer's
        // page sets the caller's headers again as the request leaves.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
        for (auto& [name, value] : navigation.headers)
            g_variant_builder_add(&builder, "(ss)", name.c_str(), value.c_str());
        SendToPage(kHeaders, g_variant_new("(sa(ss))", navigation.uri.c_str(), &builder));
    }
    webkit_web_view_load_request(view_, request);
    g_object_unref(request);
}

void BrowserImpl::Retry(const Navigation& navigation) {
    retrying_ = true;
    CefRefPtr<BrowserImpl> self(this);
    win32::detail::RunOnDisplayThread([self, navigation] { self->Load(navigation, true); });
}

void BrowserImpl::SendToPage(const char* name, GVariant* params) {
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(name, params), nullptr,
                                         nullptr, nullptr);
}

void BrowserImpl::Introduce() {
    WebKitUserMessage* init = nullptr;
    // A new page numbers its documents from 1 again; what an earlier one
    // left held goes as it came.
    ++page_;
    toldDocument_ = 0;
    ReleaseHeld();
    // The channel lives inside this browser, so it never calls a browser
    // that is gone.
    const int end = channel_.Open([this](const FramedMessage& framed) { Received(framed); });
    if (end >= 0) {
        GUnixFDList* fds = g_unix_fd_list_new();
        g_unix_fd_list_append(fds, end, nullptr);  // the list holds its own copy
        ::close(end);
        init = webkit_user_message_new_with_fd_list(kInit, g_variant_new("(i)", id_), fds);
        g_object_unref(fds);
    } else {
        init = webkit_user_message_new(kInit, g_variant_new("(i)", id_));
    }
    webkit_web_view_send_message_to_page(view_, init, nullptr, nullptr, nullptr);
}

void BrowserImpl::Received(const FramedMessage& framed) {
    // A closed browser's messages are dropped.
    if (closed_ || !framed.message) return;
    // Behind one that waits, every message waits: the order stays.
    if (!held_.empty() || framed.document > toldDocument_) {
        held_.push_back(HeldMessage{page_, framed});
        return;
    }
    CefRefPtr<BrowserImpl> keep(this);
    client_->OnProcessMessageReceived(this, PID_RENDERER, framed.message);
}

void BrowserImpl::ReleaseHeld() {
    CefRefPtr<BrowserImpl> keep(this);
    while (!closed_ && !held_.empty()) {
        const HeldMessage& front = held_.front();
        if (front.page == page_ && front.framed.document > toldDocument_) break;
        const CefRefPtr<CefProcessMessage> message = front.framed.message;
        held_.pop_front();
        client_->OnProcessMessageReceived(this, PID_RENDERER, message);
    }
}

void BrowserImpl::Post(const std::string& name, GVariant* params) {
    if (closed_ || !view_) return;
    if (!ready_) {
        outbox_.emplace_back(name, g_variant_ref(params));
        return;
    }
    SendToPage(name.c_str(), params);
}

void BrowserImpl::FailedLoadEnds(cef_errorcode_t code, const std::string& uri,
                                 const std::string& text) {
    // A load given up for another (or stopped) is no failure of the page.
    if (code == ERR_ABORTED || superseded_ || closed_) return;
    errorPageDue_ = true;
    failedUri_ = uri;
    failedText_ = text;
}

void BrowserImpl::CommitDueErrorPage() {
    if (!errorPageDue_ || !view_ || closed_) return;
    errorPageDue_ = false;
    const std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(failedUri_) +
        "</title></head><body style=\"font-family:sans-serif;color:#555;margin:48px\">"
        "<h2>This page cannot be reached</h2><p>" +
        EscapeHtml(failedUri_) + "</p><p>" + EscapeHtml(failedText_) + "</p></body></html>";
    webkit_web_view_load_alternate_html(view_, html.c_str(), kErrorPageUri, nullptr);
}

// The start-up page stays first in the history: going back to it does not
// count.
bool BackIsStart(WebKitWebView* view) {
    WebKitBackForwardListItem* back =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
    return back && BrowserImplIgnored(webkit_back_forward_list_item_get_uri(back));
}

void BrowserImpl::UpdateState() {
    std::lock_guard lock(mutex_);
    canGoBack_ = webkit_web_view_can_go_back(view_) && !BackIsStart(view_);
    canGoForward_ = webkit_web_view_can_go_forward(view_);
}

void BrowserImpl::Close() {
    if (closed_) return;
    CefRefPtr<BrowserImpl> keep(this);
    if (auto handler = client_->GetLifeSpanHandler()) handler->DoClose(this);
    ViewGone();
    if (view_) {
        GtkWidget* widget = GTK_WIDGET(view_);
        if (gtk_widget_get_parent(widget))
            gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(widget)), widget);
        gtk_widget_destroy(widget);
        g_object_unref(view_);
        view_ = nullptr;
    }
}

// The view is going (closed, or its window destroyed): no more events, the
// client hears OnBeforeClose once.
void BrowserImpl::ViewGone() {
    if (closed_) return;
    CefRefPtr<BrowserImpl> keep(this);
    closed_ = true;
    channel_.Close();
    held_.clear();
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        ReleaseViewStrays(GTK_WIDGET(view_));
    }
    for (auto& entry : outbox_) g_variant_unref(entry.second);
    outbox_.clear();
    {
        std::lock_guard lock(mutex_);
        loading_ = false;
    }
    if (auto handler = client_->GetLifeSpanHandler()) handler->OnBeforeClose(this);
    Live().erase(id_);
}

void BrowserImpl::OnDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    self->ViewGone();
    if (self->view_) {
        g_object_unref(self->view_);
        self->view_ = nullptr;
    }
}

void BrowserImpl::RestartStartUp() {
    if (!view_ || closed_ || !processGone_ || startPending_ || inStartLoad_) return;
    if (!RendererExtensionLoaded()) {
        // No renderer to wait for: the next load starts a new process.
        processGone_ = false;
        ready_ = true;
        startDone_ = true;
        StartPending();
        return;
    }
    startDone_ = false;
    inStartLoad_ = false;
    startPending_ = true;
    retrying_ = false;
    failed_ = false;
    webkit_web_view_load_uri(view_, kStart);
}

void BrowserImpl::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (self->closed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // The renderer's page is gone with its process: a new page must say
    // hello before anything more is sent to it.
    self->ready_ = false;
    self->aheadUnheard_ = false;
    self->introducedAhead_ = false;
    self->processGone_ = true;
    // The page's held messages go as they came (once this event is
    // handled): nothing more is told of it.
    ++self->page_;
    if (!self->held_.empty()) {
        CefRefPtr<BrowserImpl> browser(self);
        win32::detail::RunOnDisplayThread([browser] { browser->ReleaseHeld(); });
    }
    if ((self->inLoad_ || self->sentUnstarted_) && !self->hasPending_) {
        // The caller's load under way (or sent and not yet started) never
        // ends in the ended process.
        self->pending_ = self->last_;
        self->hasPending_ = true;
    }
    self->inLoad_ = false;
    self->sentUnstarted_ = false;
    // A start-up load under way in the ended process does not finish either.
    self->startPending_ = false;
    const bool unfinished = self->hasPending_ || !self->startDone_ || self->inStartLoad_;
    self->inStartLoad_ = false;
    // Nothing under way: the next navigation starts a new process.
    if (!unfinished) return;
    if (++self->restarts_ <= kProcessRestarts) {
        // After the engine has finished with the ended process.
        CefRefPtr<BrowserImpl> browser(self);
        win32::detail::RunOnDisplayThread([browser] { browser->RestartStartUp(); });
        return;
    }
    // The page ends every process it gets: its load has failed.
    self->restarts_ = 0;
    if (!self->hasPending_) return;
    self->hasPending_ = false;
    const std::string uri = self->pending_.uri;
    {
        std::lock_guard lock(self->mutex_);
        self->loading_ = false;
    }
    if (auto load = self->client_->GetLoadHandler()) {
        load->OnLoadError(self, self->GetMainFrame(), ERR_FAILED,
                          CefString(std::string("The page's process ended.")), CefString(uri));
        load->OnLoadingStateChange(self, false, self->canGoBack_, self->canGoForward_);
    }
}

void BrowserImpl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    // The view's address moves only after a load has started, and a load
    // that fails before it commits ends on the previous address: loads are
    // told apart by their start, not by address.
    if (event == WEBKIT_LOAD_STARTED) {
        self->superseded_ = false;
        self->errorShown_ = IsErrorPage(webkit_web_view_get_uri(self->view_));
        self->inStartLoad_ = self->startPending_;
        self->startPending_ = false;
        if (self->inStartLoad_) return;
        self->inLoad_ = true;
        self->sentUnstarted_ = false;
    } else if (self->inStartLoad_) {
        if (event == WEBKIT_LOAD_FINISHED) {
            self->inStartLoad_ = false;
            self->startDone_ = true;
            self->StartPending();
        }
        return;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (!self->inLoad_) return;
        if (!(self->retrying_ && self->failed_)) self->inLoad_ = false;
    } else if (!self->inLoad_) {
        return;
    }
    auto load = self->client_->GetLoadHandler();
    self->UpdateState();
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            self->failed_ = false;
            {
                std::lock_guard lock(self->mutex_);
                self->loading_ = true;
            }
            if (self->retrying_) return;  // the same load, once the certificate was allowed
            if (load) {
                load->OnLoadingStateChange(self, true, self->canGoBack_, self->canGoForward_);
                load->OnLoadStart(self, self->GetMainFrame(), TT_EXPLICIT);
            }
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            if (self->retrying_ && self->failed_) {
                // The refused attempt ends; its retry follows.
                self->failed_ = false;
                return;
            }
            self->retrying_ = false;
            self->restarts_ = 0;
            {
                std::lock_guard lock(self->mutex_);
                self->loading_ = false;
            }
            if (!load) {
                self->CommitDueErrorPage();
                return;
            }
            if (!self->failed_) {
                int status = 0;
                if (WebKitWebResource* resource = webkit_web_view_get_main_resource(self->view_)) {
                    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
                        status = static_cast<int>(webkit_uri_response_get_status_code(response));
                }
                const char* uri = webkit_web_view_get_uri(self->view_);
                if (status == 0 && uri && !g_str_has_prefix(uri, "http")) status = 200;
                load->OnLoadEnd(self, self->GetMainFrame(), status);
            }
            load->OnLoadingStateChange(self, false, self->canGoBack_, self->canGoForward_);
            self->CommitDueErrorPage();
            break;
        }
        default:
            break;
    }
}

gboolean BrowserImpl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (self->Ignored(uri)) return TRUE;
    if (IsErrorPage(uri)) {
        // The error page itself gave way (to a newer load): nothing to tell.
        self->failed_ = true;
        return TRUE;
    }
    // The engine now and then cancels a secure page's request on its own
    // (before its certificate is judged), also the attempt made again after
    // such a cancellation or once the certificate was allowed: the load is
    // made again each time, within a bound, as long as nothing replaced it.
    if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED &&
        !self->superseded_ && self->cancelRetries_ < kCancelRetries && uri &&
        self->last_.uri == uri) {
        ++self->cancelRetries_;
        self->failed_ = true;
        self->Retry(self->last_);
        return TRUE;
    }
    // The failure is final: the load ends with it, also an attempt made again.
    self->retrying_ = false;
    self->failed_ = true;
    const cef_errorcode_t code = NetworkErrorCode(error);
    const std::string text = error ? error->message : "";
    if (auto load = self->client_->GetLoadHandler())
        load->OnLoadError(self, self->GetMainFrame(), code, CefString(text),
                          CefString(std::string(uri ? uri : "")));
    self->FailedLoadEnds(code, uri ? uri : "", text);
    return TRUE;  // the engine's own error page is replaced by ours
}

gboolean BrowserImpl::OnTlsError(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                 GTlsCertificateFlags errors, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    self->failed_ = true;
    const std::string failing = uri ? uri : "";
    if (!self->tlsAllowed_ && TrustedByExtraAuthority(certificate, failing)) {
        GUri* parsed = g_uri_parse(failing.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (parsed) {
            webkit_web_context_allow_tls_certificate_for_host(WebContext(), certificate,
                                                              g_uri_get_host(parsed));
            g_uri_unref(parsed);
            Navigation again = self->last_;
            if (again.uri != failing) {
                again = Navigation();
                again.uri = failing;
            }
            self->tlsAllowed_ = true;
            self->Retry(again);
            return TRUE;
        }
    }
    self->retrying_ = false;
    const cef_errorcode_t code = CertificateErrorCode(errors);
    const std::string text = "The server's certificate is not trusted.";
    if (auto load = self->client_->GetLoadHandler())
        load->OnLoadError(self, self->GetMainFrame(), code, CefString(text), CefString(failing));
    self->FailedLoadEnds(code, failing, text);
    return TRUE;
}

void BrowserImpl::OnTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (self->IgnoredNow()) return;
    const char* title = webkit_web_view_get_title(self->view_);
    if (auto display = self->client_->GetDisplayHandler())
        display->OnTitleChange(self, CefString(std::string(title ? title : "")));
}

void BrowserImpl::OnUri(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (Ignored(uri)) return;
    {
        std::lock_guard lock(self->mutex_);
        self->url_ = uri ? uri : "";
    }
    if (auto display = self->client_->GetDisplayHandler())
        display->OnAddressChange(self, self->GetMainFrame(),
                                 CefString(std::string(uri ? uri : "")));
}

gboolean BrowserImpl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        OnCreate(self->view_, action, self);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (self->Ignored(uri)) return FALSE;
    if (auto handler = self->client_->GetRequestHandler()) {
        CefRefPtr<CefRequest> cefRequest = CefRequest::Create();
        cefRequest->SetURL(CefString(std::string(uri ? uri : "")));
        const char* method = webkit_uri_request_get_http_method(request);
        cefRequest->SetMethod(CefString(std::string(method ? method : "GET")));
        if (handler->OnBeforeBrowse(self, self->GetMainFrame(), cefRequest,
                                    webkit_navigation_action_is_redirect(action))) {
            self->sentUnstarted_ = false;  // the host cancelled it: it never starts
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* BrowserImpl::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (auto handler = self->client_->GetLifeSpanHandler()) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        CefPopupFeatures features;
        CefWindowInfo info;
        CefRefPtr<CefClient> client = self->client_;
        CefBrowserSettings settings;
        bool noScriptAccess = false;
        handler->OnBeforePopup(self, self->GetMainFrame(), CefString(std::string(uri ? uri : "")),
                               CefString(), WOD_NEW_FOREGROUND_TAB,
                               webkit_navigation_action_is_user_gesture(action), features, info,
                               client, settings, &noScriptAccess);
    }
    return nullptr;  // no pop-up browser
}

gboolean BrowserImpl::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    auto handler = self->client_->GetContextMenuHandler();
    if (!handler) return FALSE;
    const char* page = webkit_web_view_get_uri(self->view_);
    handler->OnBeforeContextMenu(self, self->GetMainFrame(),
                                 new ContextMenuParamsImpl(hit, page ? page : ""),
                                 new MenuModelImpl(menu));
    return webkit_context_menu_get_n_items(menu) == 0;  // an empty menu is not shown
}

gboolean BrowserImpl::OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                    gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    auto handler = self->client_->GetDialogHandler();
    if (!handler) return FALSE;
    std::vector<CefString> filters;
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
        for (; *types; ++types) filters.emplace_back(std::string(*types));
    const auto mode = webkit_file_chooser_request_get_select_multiple(request)
                          ? FILE_DIALOG_OPEN_MULTIPLE
                          : FILE_DIALOG_OPEN;
    return handler->OnFileDialog(self, mode, CefString(), CefString(), filters, 0,
                                 new FileDialogCallbackImpl(request));
}

gboolean BrowserImpl::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    auto handler = self->client_->GetKeyboardHandler();
    if (!handler) return FALSE;
    const bool up = event->type == GDK_KEY_RELEASE;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0;
    CefKeyEvent key;
    key.type = up ? KEYEVENT_KEYUP : KEYEVENT_RAWKEYDOWN;
    key.windows_key_code = VirtualKey(event->keyval);
    key.native_key_code = event->hardware_keycode;
    key.is_system_key = alt;
    key.modifiers = (alt ? EVENTFLAG_ALT_DOWN : 0) |
                    ((event->state & GDK_CONTROL_MASK) ? EVENTFLAG_CONTROL_DOWN : 0) |
                    ((event->state & GDK_SHIFT_MASK) ? EVENTFLAG_SHIFT_DOWN : 0);
    MSG msg{};
    msg.hwnd = self->parent_;
    msg.message = up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
    msg.wParam = static_cast<WPARAM>(key.windows_key_code);
    msg.lParam = static_cast<LPARAM>(1u | ((event->hardware_keycode & 0xffu) << 16) |
                                     (alt ? 1u << 29 : 0u) | (up ? 3u << 30 : 0u));
    bool shortcut = false;
    return handler->OnPreKeyEvent(self, key, &msg, &shortcut);
}

gboolean BrowserImpl::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    const char* name = webkit_user_message_get_name(message);
    if (name && std::string(name) == kHello) {
        self->PageSaidHello();
        return TRUE;
    }
    if (name && std::string(name) == kDocumentMessage) {
        GVariant* params = webkit_user_message_get_parameters(message);
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(u)"))) {
            guint32 document = 0;
            g_variant_get(params, "(u)", &document);
            self->toldDocument_ = std::max(self->toldDocument_, document);
            self->ReleaseHeld();
        }
        return TRUE;
    }
    // Process messages come on the channel only.
    return TRUE;
}

void BrowserImpl::SendAheadOfHello() {
    // The engine holds what is sent to a view's page until the page exists
    // in its web process and hands it over in order, after the start-up
    // page's load request made with the view. So the page learns its
    // identifier and what was sent before (as after a hello) before the
    // navigation reaches it, and the navigation leaves now: the engine
    // connects to its server (and sets up its secure connections) while
    // the web process still starts, instead of once the page has said
    // hello. The start-up page still loads first, whole, so its events are
    // told apart as before.
    introducedAhead_ = true;
    IntroduceWithOutbox();
    hasPending_ = false;
    Load(pending_);
}

void BrowserImpl::PageSaidHello() {
    // A (new) page of this view: it learns its identifier, then hears what
    // was sent before, then the first navigation starts.
    processGone_ = false;
    aheadUnheard_ = false;
    if (introducedAhead_) {
        // Introduced and navigated before its hello: only a later
        // navigation may wait, for the start-up page.
        introducedAhead_ = false;
        StartPending();
        return;
    }
    IntroduceWithOutbox();
    StartPending();
}

void BrowserImpl::IntroduceWithOutbox() {
    ready_ = true;
    Introduce();
    auto outbox = std::move(outbox_);
    outbox_.clear();
    for (auto& [queuedName, params] : outbox) {
        SendToPage(queuedName.c_str(), params);
        g_variant_unref(params);
    }
}

void BrowserImpl::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (auto display = self->client_->GetDisplayHandler()) {
        const char* link = webkit_hit_test_result_context_is_link(hit)
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
        display->OnStatusMessage(self, CefString(std::string(link ? link : "")));
    }
}

gboolean BrowserImpl::OnFullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (auto display = self->client_->GetDisplayHandler())
        display->OnFullscreenModeChange(self, true);
    return FALSE;
}

gboolean BrowserImpl::OnLeaveFullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    if (auto display = self->client_->GetDisplayHandler())
        display->OnFullscreenModeChange(self, false);
    return FALSE;
}

gboolean BrowserImpl::OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    CefRefPtr<BrowserImpl> keep(self);
    auto handler = self->client_->GetDragHandler();
    if (!handler) return FALSE;
    if (!self->dragAsked_) {
        self->dragAsked_ = true;
        self->dragRefused_ = handler->OnDragEnter(self, new DragDataImpl, DRAG_OPERATION_EVERY);
        g_signal_connect_swapped(self->view_, "drag-leave",
                                 G_CALLBACK(+[](BrowserImpl* b) { b->dragAsked_ = false; }), self);
    }
    if (!self->dragRefused_) return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;  // refused: the page never sees the drag
}

}  // namespace

void CloseAllBrowsers() {
    auto live = Live();
    for (auto& [id, browser] : live) browser->Close();
}

}  // namespace cefimpl

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
    if (!cefimpl::RuntimeRunning() || !client) return false;
    if (win32::detail::IsDisplayThread()) {
        return CreateBrowserSync(windowInfo, client, url, settings, request_context) != nullptr;
    }
    return win32::detail::RunOnDisplayThread([windowInfo, client, url, settings] {
        CreateBrowserSync(windowInfo, client, url, settings, nullptr);
    });
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo,
                                                        CefRefPtr<CefClient> client,
                                                        const CefString& url,
                                                        const CefBrowserSettings&,
                                                        CefRefPtr<CefRequestContext>) {
    using namespace cefimpl;
    if (!win32::detail::IsDisplayThread() || !WebContext() || !client) return nullptr;
    CefRefPtr<BrowserImpl> browser = new BrowserImpl(g_nextId++, client, windowInfo);
    Live()[browser->GetIdentifier()] = browser;
    browser->Create(url.ToString());
    return browser.get();
}
