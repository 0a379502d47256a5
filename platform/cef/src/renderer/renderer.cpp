// The renderer side: pages of the web process stand for browsers of the
// browser process. A new page says hello to its view and learns its
// browser's identifier, with its end of a message channel, before anything
// else arrives; from then on its script contexts and the browser's messages
// reach the renderer application, and its own messages go out on the
// channel (browser_channel.h).
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "include/cef_layer.h"
#include "src/message_codec.h"
#include "src/message_frames.h"
#include "src/renderer/renderer_internal.h"
#include "src/renderer/v8_internal.h"
#include "src/runtime_state.h"

namespace cefimpl::renderer {
namespace {

// kHello has the same text as the browser side's kHello in page_view_ahead.h.
constexpr char kHello[] = "cef-layer-hello";
constexpr char kInit[] = "cef-layer-init";
constexpr char kHeaders[] = "cef-layer-headers";
// Keys of object data on each page: the browser identifier from kInit, and the PendingHeaders
// waiting for their request.
constexpr char kIdKey[] = "cef-layer-browser-id";
constexpr char kHeadersKey[] = "cef-layer-headers";

// Headers the browser gave a page load: set on that request as it leaves.
struct PendingHeaders {
    // Must equal the request's URI exactly for the headers to be applied.
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Destroy notify of the kHeadersKey data. It runs when that data is replaced, cleared or finalized
// with the page.
void FreePending(gpointer data) { delete static_cast<PendingHeaders*>(data); }

// Runs for every request the page sends. The headers apply to one request only: they replace
// same-named headers on it, then the data is cleared, which frees it through FreePending. It
// returns FALSE, so other handlers of the signal still run.
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    auto* pending = static_cast<PendingHeaders*>(g_object_get_data(G_OBJECT(page), kHeadersKey));
    const char* uri = webkit_uri_request_get_uri(request);
    // A request for any other URI leaves the pending headers waiting for theirs.
    if (!pending || !uri || pending->uri != uri) return FALSE;
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        for (auto& [name, value] : pending->headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    g_object_set_data(G_OBJECT(page), kHeadersKey, nullptr);
    return FALSE;
}

// Set by Initialize; until then CefExecuteProcess returns -1.
bool g_inExtension = false;
// The application kept by KeepApplication. It is allocated once and never deleted, so it is not
// destroyed at exit.
CefRefPtr<CefApp>& App() {
    static auto* app = new CefRefPtr<CefApp>;
    return *app;
}

// Null until an application is kept, or when it has no render-process handler; every caller checks
// before use.
CefRefPtr<CefRenderProcessHandler> Handler() {
    return App() ? App()->GetRenderProcessHandler() : nullptr;
}

class RendererBrowser;
// One browser per page, keyed by the page pointer. An entry is added on kInit and removed by
// PageDestroyed.
std::map<WebKitWebPage*, CefRefPtr<RendererBrowser>>& Browsers() {
    static auto* browsers = new std::map<WebKitWebPage*, CefRefPtr<RendererBrowser>>;
    return *browsers;
}

// Holds its own reference to the frame for as long as it lives, but keeps the page only as a plain
// pointer.
class RendererFrame : public CefFrame {
public:
    RendererFrame(WebKitFrame* frame, WebKitWebPage* page)
        : frame_(WEBKIT_FRAME(g_object_ref(frame))), page_(page) {}
    ~RendererFrame() override { g_object_unref(frame_); }
    bool IsValid() override { return true; }
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    // Navigates by setting location.href in the frame's script context. It does nothing when the
    // frame has no context or location is not an object; any exception is dropped.
    void LoadURL(const CefString& url) override {
        JSGlobalContextRef context = FrameScriptContext(frame_);
        if (!context) return;
        JSValueRef location = JSObjectGetProperty(context, JSContextGetGlobalObject(context),
                                                  ScriptText("location").get(), nullptr);
        if (!location || !JSValueIsObject(context, location)) return;
        JSObjectSetProperty(context, const_cast<JSObjectRef>(location), ScriptText("href").get(),
                            JSValueMakeString(context, ScriptText(url).get()),
                            kJSPropertyAttributeNone, nullptr);
    }
    // start_line is raised to at least 1, so 0 or -5 becomes 1. An empty script_url passes no
    // source URL. The result and any exception are dropped.
    void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                           int start_line) override {
        JSGlobalContextRef context = FrameScriptContext(frame_);
        if (!context) return;
        ScriptText script(code);
        ScriptText source(script_url);
        JSEvaluateScript(context, script.get(), nullptr,
                         script_url.empty() ? nullptr : source.get(), std::max(start_line, 1),
                         nullptr);
    }
    bool IsMain() override { return webkit_frame_is_main_frame(frame_); }
    bool IsFocused() override { return IsMain(); }
    CefString GetName() override { return CefString(); }
    int64_t GetIdentifier() override { return static_cast<int64_t>(webkit_frame_get_id(frame_)); }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override {
        const char* uri = webkit_frame_get_uri(frame_);
        return CefString(std::string(uri ? uri : ""));
    }
    CefRefPtr<CefBrowser> GetBrowser() override { return BrowserForPage(page_); }
    // The context is tagged with this page and frame before it is wrapped.
    CefRefPtr<CefV8Context> GetV8Context() override {
        JSGlobalContextRef context = FrameScriptContext(frame_);
        TagContext(context, page_, frame_);
        return WrapContext(context);
    }

private:
    WebKitFrame* frame_;
    WebKitWebPage* page_;
    IMPLEMENT_REFCOUNTING(RendererFrame);
};

// Only the identifier, the main frame and process messages to the browser work; navigation and
// host calls do nothing. page_ is null once the page is gone.
class RendererBrowser : public CefBrowser {
public:
    // Takes over `channel`, the page's end of its message channel (-1: none).
    RendererBrowser(WebKitWebPage* page, int id, int channel)
        : page_(page), id_(id), channel_(channel) {}
    ~RendererBrowser() override { CloseChannel(); }
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    bool CanGoBack() override { return false; }
    void GoBack() override {}
    bool CanGoForward() override { return false; }
    void GoForward() override {}
    bool IsLoading() override { return false; }
    void Reload() override {}
    void ReloadIgnoreCache() override {}
    void StopLoad() override {}
    int GetIdentifier() override { return id_; }
    // Compares identifiers only, so two wrappers of the same page count as the same browser.
    bool IsSame(CefRefPtr<CefBrowser> that) override {
        return that && that->GetIdentifier() == id_;
    }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return page_ != nullptr; }
    // Each call makes a new frame wrapper.
    CefRefPtr<CefFrame> GetMainFrame() override {
        if (!page_) return nullptr;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        WebKitFrame* frame = webkit_web_page_get_main_frame(page_);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return new RendererFrame(frame, page_);
    }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    size_t GetFrameCount() override { return page_ ? 1 : 0; }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        // Trace: document_ 1 and announced_ 0, so the first send announces 1. After NewDocument,
        // document_ is 2, so the next send announces 2, and later sends in that document announce
        // nothing.
        if (target != PID_BROWSER || !message || !message->IsValid() || !page_) return false;
        // The first message of a document is preceded by its number on the
        // engine's road, behind the engine's word of that document's load
        // (message_frames.h).
        if (announced_ != document_) {
            announced_ = document_;
            webkit_web_page_send_message_to_view(
                page_, webkit_user_message_new(kDocumentMessage, g_variant_new("(u)", document_)),
                nullptr, nullptr, nullptr);
        }
        // Written at once: the message is out even while this thread then
        // blocks waiting for the browser's answer.
        if (SendFramedMessage(channel_, message, document_)) return true;
        CloseChannel();  // the browser's end is gone
        return false;
    }
    // Called by PageDestroyed. Afterwards HasDocument is false and SendProcessMessage returns
    // false.
    void PageGone() {
        page_ = nullptr;
        CloseChannel();
    }
    // The page's main frame has a new document.
    void NewDocument() { ++document_; }

private:
    // Leaves channel_ at -1, so a second call, as in the destructor after PageGone, closes
    // nothing.
    void CloseChannel() {
        if (channel_ >= 0) ::close(channel_);
        channel_ = -1;
    }

    WebKitWebPage* page_;
    const int id_;
    int channel_;
    // The main frame's documents since the browser was introduced; the one
    // it had then is the first.
    uint32_t document_ = 1;
    uint32_t announced_ = 0;  // the last document number told to the browser
    IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// Registered as the page's weak-reference notify. It is also called directly when a page gets a
// second kInit. The local reference keeps the browser alive after its map entry is erased, while
// the handler is told.
void PageDestroyed(gpointer, GObject* page) {
    auto& browsers = Browsers();
    auto it = browsers.find(reinterpret_cast<WebKitWebPage*>(page));
    if (it == browsers.end()) return;
    CefRefPtr<RendererBrowser> browser = it->second;
    browsers.erase(it);
    browser->PageGone();
    if (auto handler = Handler()) handler->OnBrowserDestroyed(browser.get());
}

// Returns TRUE for every message, malformed ones included.
gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (name && std::string(name) == kInit) {
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(i)"))) return TRUE;
        gint32 id = 0;
        g_variant_get(params, "(i)", &id);
        // Stored as page data as well as in the browser.
        g_object_set_data(G_OBJECT(page), kIdKey, GINT_TO_POINTER(id));
        int channel = -1;
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        // Only the first descriptor is taken. g_unix_fd_list_get returns a duplicate, which the
        // new browser then owns and closes.
        if (fds && g_unix_fd_list_get_length(fds) > 0)
            channel = g_unix_fd_list_get(fds, 0, nullptr);
        // On a repeated kInit the old browser is destroyed (its channel closed, the handler told)
        // and replaced. The weak reference is added only once, so finalizing the page calls
        // PageDestroyed once.
        if (Browsers().count(page))
            PageDestroyed(nullptr, G_OBJECT(page));
        else
            g_object_weak_ref(G_OBJECT(page), PageDestroyed, nullptr);
        CefRefPtr<RendererBrowser> browser = new RendererBrowser(page, id, channel);
        Browsers()[page] = browser;
        if (auto handler = Handler()) handler->OnBrowserCreated(browser.get());
        return TRUE;
    }
    if (name && std::string(name) == kHeaders) {
        // The parameters are the page URI and its name/value pairs. Setting the data again frees
        // any earlier pending headers.
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sa(ss))"))) return TRUE;
        auto* pending = new PendingHeaders;
        const gchar* uri = nullptr;
        GVariantIter* iter = nullptr;
        // "&s" borrows strings from params; they are copied into std::string while params is still
        // alive.
        g_variant_get(params, "(&sa(ss))", &uri, &iter);
        pending->uri = uri ? uri : "";
        const gchar* header = nullptr;
        const gchar* value = nullptr;
        while (g_variant_iter_next(iter, "(&s&s)", &header, &value))
            pending->headers.emplace_back(header, value);
        g_variant_iter_free(iter);
        g_object_set_data_full(G_OBJECT(page), kHeadersKey, pending, FreePending);
        return TRUE;
    }
    // Any other message is a process message from the browser. It is dropped while the page has no
    // browser or when decoding fails.
    CefRefPtr<CefBrowser> browser = BrowserForPage(page);
    CefRefPtr<CefProcessMessage> decoded = DecodeMessage(params);
    if (browser && decoded) {
        if (auto handler = Handler())
            handler->OnProcessMessageReceived(browser, PID_BROWSER, decoded);
    }
    return TRUE;
}

// The handlers are connected before the hello goes out, so the browser's kInit answer finds them.
void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kHello, nullptr), nullptr,
                                         nullptr, nullptr);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    // The count is bumped before OnContextCreated, so messages the handler sends are numbered with
    // the new document.
    if (webkit_frame_is_main_frame(frame)) {
        auto it = Browsers().find(page);
        if (it != Browsers().end()) it->second->NewDocument();
    }
    CefRefPtr<CefBrowser> browser = BrowserForPage(page);
    auto handler = Handler();
    if (!browser || !handler) return;
    JSGlobalContextRef context = FrameScriptContext(frame, world);
    if (!context) return;
    TagContext(context, page, frame);
    CefRefPtr<CefV8Context> wrapped = WrapContext(context);
    // The new context is the current one while the handler sets it up.
    wrapped->Enter();
    handler->OnContextCreated(browser, FrameFor(frame, page), wrapped);
    wrapped->Exit();
}

}  // namespace

// Null until the page has had its kInit, and again after PageDestroyed.
CefRefPtr<CefBrowser> BrowserForPage(WebKitWebPage* page) {
    auto it = Browsers().find(page);
    return it == Browsers().end() ? nullptr : it->second.get();
}

// A new wrapper on each call; a null frame gives null.
CefRefPtr<CefFrame> FrameFor(WebKitFrame* frame, WebKitWebPage* page) {
    return frame ? new RendererFrame(frame, page) : nullptr;
}

// Order matters. The title is set first, and g_inExtension is set before CefSubprocessEntry, so a
// CefExecuteProcess call made from it keeps the application. The signals come next, and
// OnWebKitInitialized goes only to an application kept by then.
void Initialize(WebKitWebExtension* extension, GVariant* userData) {
    std::string programName = "renderer.exe";
    if (userData && g_variant_is_of_type(userData, G_VARIANT_TYPE("(s)"))) {
        const gchar* name = nullptr;
        g_variant_get(userData, "(&s)", &name);
        // A missing or empty name keeps "renderer.exe".
        if (name && *name) programName = name;
    }
    SetProcessTitle(programName);
    g_inExtension = true;
    CefSubprocessEntry(GetModuleHandleW(nullptr));

    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
    if (auto handler = Handler()) handler->OnWebKitInitialized();
}

bool InExtension() { return g_inExtension; }
void KeepApplication(CefRefPtr<CefApp> app) { App() = app; }

}  // namespace cefimpl::renderer

// Outside the extension it returns -1. Inside, it builds a command line from the process's own,
// lets the application adjust it under the process type "renderer" before it becomes the global
// one, keeps the application and returns 0.
int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp> application, void*) {
    if (!cefimpl::renderer::InExtension()) return -1;
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(CefString(std::wstring(GetCommandLineW())));
    if (application) application->OnBeforeCommandLineProcessing(CefString("renderer"), commandLine);
    cefimpl::SetGlobalCommandLine(commandLine);
    cefimpl::renderer::KeepApplication(application);
    return 0;
}
