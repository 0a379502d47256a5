// Script contexts of the renderer over the engine's C API: the context of
// each frame, which remembers its page and frame; the contexts the layer's
// users enter; the context of the native function that runs.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "src/renderer/renderer_internal.h"
#include "src/renderer/v8_internal.h"

namespace cefimpl::renderer {
namespace {

struct ContextTag;

// The live tags of each frame. When the frame goes, its one weak reference
// (see TagContext) clears the frame from all of them: a tag may end while
// GLib tells the frame's weak references that it goes, and none may be
// removed then, so tags keep no weak references of their own.
std::multimap<WebKitFrame*, ContextTag*>& FrameTags() {
    static auto* tags = new std::multimap<WebKitFrame*, ContextTag*>;
    return *tags;
}

// The page and frame a context belongs to. Neither is owned: the frame
// pointer turns null when the frame is finalized, while holders of the
// context may still ask.
struct ContextTag {
    ContextTag(WebKitWebPage* page, WebKitFrame* frame) : page(page), frame(frame) {
        FrameTags().emplace(frame, this);
    }
    ~ContextTag() {
        if (!frame) return;
        auto [first, last] = FrameTags().equal_range(frame);
        for (auto it = first; it != last; ++it) {
            if (it->second == this) {
                FrameTags().erase(it);
                break;
            }
        }
    }
    ContextTag(const ContextTag&) = delete;
    ContextTag& operator=(const ContextTag&) = delete;

    WebKitWebPage* page;
    WebKitFrame* frame;
};

// Each frame's current context, held while it is the frame's, and the tags
// of those contexts. A held context keeps its address, so no newer context
// can take over its tag.
std::map<WebKitFrame*, JSGlobalContextRef>& HeldContexts() {
    static auto* held = new std::map<WebKitFrame*, JSGlobalContextRef>;
    return *held;
}

std::map<JSGlobalContextRef, std::shared_ptr<ContextTag>>& Tags() {
    static auto* tags = new std::map<JSGlobalContextRef, std::shared_ptr<ContextTag>>;
    return *tags;
}

std::shared_ptr<ContextTag> TagOf(JSGlobalContextRef context) {
    auto it = Tags().find(context);
    return it == Tags().end() ? nullptr : it->second;
}

// Lets go of a context that is no longer its frame's; wrappers that hold it
// keep its tag.
void Release(JSGlobalContextRef context) {
    Tags().erase(context);
    JSGlobalContextRelease(context);
}

void FrameGone(gpointer, GObject* object) {
    auto* frame = reinterpret_cast<WebKitFrame*>(object);
    // Every tag forgets the frame first, so that the tags that end below
    // have nothing left to look up.
    auto [first, last] = FrameTags().equal_range(frame);
    for (auto tag = first; tag != last; ++tag) tag->second->frame = nullptr;
    FrameTags().erase(frame);
    auto it = HeldContexts().find(frame);
    if (it == HeldContexts().end()) return;
    JSGlobalContextRef context = it->second;
    HeldContexts().erase(it);
    Release(context);
}

class ContextImpl : public CefV8Context {
public:
    explicit ContextImpl(ContextHold* context) : context_(context) {}
    bool IsValid() override { return true; }
    CefRefPtr<CefBrowser> GetBrowser() override {
        std::shared_ptr<ContextTag> tag = Tag();
        return tag ? BrowserForPage(tag->page) : nullptr;
    }
    CefRefPtr<CefFrame> GetFrame() override {
        std::shared_ptr<ContextTag> tag = Tag();
        return tag && tag->frame ? FrameFor(tag->frame, tag->page) : nullptr;
    }
    CefRefPtr<CefV8Value> GetGlobal() override {
        return WrapValue(context_, JSContextGetGlobalObject(context_->get()));
    }
    bool Enter() override;
    bool Exit() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override {
        return that && ContextOf(that) == context_->get();
    }
    bool Eval(const CefString& code, const CefString& script_url, int start_line,
              CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override {
        ScriptText script(code);
        ScriptText source(script_url);
        JSValueRef thrown = nullptr;
        JSValueRef result = JSEvaluateScript(context_->get(), script.get(), nullptr,
                                             script_url.empty() ? nullptr : source.get(),
                                             std::max(start_line, 1), &thrown);
        if (thrown) {
            exception = WrapException(context_->get(), thrown);
            return false;
        }
        retval = WrapValue(context_, result);
        return true;
    }
    ContextHold* hold() const { return context_.get(); }

private:
    // Looked up when asked: a context may be wrapped before its frame tags
    // it; once found, the tag stays with the wrapper.
    std::shared_ptr<ContextTag> Tag() {
        if (!tag_) tag_ = TagOf(context_->get());
        return tag_;
    }

    const CefRefPtr<ContextHold> context_;
    std::shared_ptr<ContextTag> tag_;
    IMPLEMENT_REFCOUNTING(ContextImpl);
};

// The contexts entered on this thread, innermost last.
std::vector<CefRefPtr<CefV8Context>>& Entered() {
    static thread_local std::vector<CefRefPtr<CefV8Context>> entered;
    return entered;
}

// The contexts of the native functions running on this thread, innermost
// last (each held by its running function).
std::vector<ContextHold*>& Running() {
    static thread_local std::vector<ContextHold*> running;
    return running;
}

ContextHold* HoldOf(const CefRefPtr<CefV8Context>& context) {
    return static_cast<ContextImpl*>(context.get())->hold();
}

bool ContextImpl::Enter() {
    Entered().push_back(this);
    return true;
}

bool ContextImpl::Exit() {
    auto& entered = Entered();
    if (entered.empty() || !entered.back()->IsSame(this)) return false;
    entered.pop_back();
    return true;
}

}  // namespace

ContextHold* CurrentContext() {
    if (!Entered().empty()) return HoldOf(Entered().back());
    return Running().empty() ? nullptr : Running().back();
}

RunningContext::RunningContext(ContextHold* context) { Running().push_back(context); }
RunningContext::~RunningContext() { Running().pop_back(); }

JSGlobalContextRef FrameScriptContext(WebKitFrame* frame, WebKitScriptWorld* world) {
    // The engine's own context objects wrap these same contexts in GLib
    // objects; the layer works on the contexts themselves.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return world ? webkit_frame_get_javascript_context_for_script_world(frame, world)
                 : webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void TagContext(JSGlobalContextRef context, WebKitWebPage* page, WebKitFrame* frame) {
    if (!context || !frame) return;
    auto& held = HeldContexts();
    auto it = held.find(frame);
    if (it == held.end()) {
        g_object_weak_ref(G_OBJECT(frame), FrameGone, nullptr);
    } else if (it->second == context) {
        return;
    } else {
        Release(it->second);  // the frame has moved on to a new page
    }
    held[frame] = JSGlobalContextRetain(context);
    Tags()[context] = std::make_shared<ContextTag>(page, frame);
}

CefRefPtr<CefV8Context> WrapContext(JSGlobalContextRef context) {
    return context ? new ContextImpl(new ContextHold(context)) : nullptr;
}

JSGlobalContextRef ContextOf(CefRefPtr<CefV8Context> context) {
    return context ? HoldOf(context)->get() : nullptr;
}

}  // namespace cefimpl::renderer

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    using namespace cefimpl::renderer;
    if (!Entered().empty()) return Entered().back();
    ContextHold* running = CurrentContext();
    return running ? new ContextImpl(running) : nullptr;
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return cefimpl::renderer::CurrentContext() != nullptr; }
