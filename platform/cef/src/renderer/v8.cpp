// Script values and contexts over JavaScriptCore's GLib values.
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "src/renderer/renderer_internal.h"

namespace cefimpl::renderer {
namespace {

constexpr char kTagKey[] = "cef-layer-context-tag";

struct ContextTag {
    WebKitWebPage* page = nullptr;  // not owned
    WebKitFrame* frame = nullptr;   // owned
};

void FreeTag(gpointer data) {
    auto* tag = static_cast<ContextTag*>(data);
    if (tag->frame) g_object_unref(tag->frame);
    delete tag;
}

class ContextImpl : public CefV8Context {
public:
    explicit ContextImpl(JSCContext* context) : context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ContextImpl() override { g_object_unref(context_); }
    bool IsValid() override { return true; }
    CefRefPtr<CefBrowser> GetBrowser() override {
        auto* tag = static_cast<ContextTag*>(g_object_get_data(G_OBJECT(context_), kTagKey));
        return tag ? BrowserForPage(tag->page) : nullptr;
    }
    CefRefPtr<CefFrame> GetFrame() override {
        auto* tag = static_cast<ContextTag*>(g_object_get_data(G_OBJECT(context_), kTagKey));
        return tag ? FrameFor(tag->frame, tag->page) : nullptr;
    }
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool Enter() override;
    bool Exit() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override {
        return that && ContextOf(that) == context_;
    }
    bool Eval(const CefString& code, const CefString& script_url, int start_line,
              CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;
    JSCContext* context() const { return context_; }

private:
    JSCContext* context_;
    IMPLEMENT_REFCOUNTING(ContextImpl);
};

// The contexts entered on this thread, innermost last.
std::vector<CefRefPtr<CefV8Context>>& Entered() {
    static thread_local std::vector<CefRefPtr<CefV8Context>> entered;
    return entered;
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

JSCContext* CurrentJsc() {
    if (!Entered().empty()) return ContextOf(Entered().back());
    return jsc_context_get_current();
}

class ExceptionImpl : public CefV8Exception {
public:
    explicit ExceptionImpl(JSCException* exception) {
        const char* message = jsc_exception_get_message(exception);
        const char* source = jsc_exception_get_source_uri(exception);
        message_ = message ? message : "";
        source_ = source ? source : "";
        line_ = static_cast<int>(jsc_exception_get_line_number(exception));
    }
    CefString GetMessage() override { return CefString(message_); }
    CefString GetScriptResourceName() override { return CefString(source_); }
    int GetLineNumber() override { return line_; }

private:
    std::string message_, source_;
    int line_ = 0;
    IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

// Takes the context's pending exception, if any.
CefRefPtr<CefV8Exception> TakeException(JSCContext* context) {
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception) return nullptr;
    CefRefPtr<CefV8Exception> taken = new ExceptionImpl(exception);
    jsc_context_clear_exception(context);
    return taken;
}

class ValueImpl : public CefV8Value {
public:
    // Takes over one reference of `value`.
    explicit ValueImpl(JSCValue* value, CefRefPtr<CefV8Handler> handler = nullptr)
        : value_(value), handler_(handler) {}
    ~ValueImpl() override { g_object_unref(value_); }
    JSCValue* value() const { return value_; }

    bool IsValid() override { return true; }
    bool IsUndefined() override { return jsc_value_is_undefined(value_); }
    bool IsNull() override { return jsc_value_is_null(value_); }
    bool IsBool() override { return jsc_value_is_boolean(value_); }
    bool IsInt() override {
        if (!jsc_value_is_number(value_)) return false;
        double d = jsc_value_to_double(value_);
        return std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX;
    }
    bool IsUInt() override {
        if (!jsc_value_is_number(value_)) return false;
        double d = jsc_value_to_double(value_);
        return std::trunc(d) == d && d >= 0 && d <= UINT32_MAX;
    }
    bool IsDouble() override { return jsc_value_is_number(value_); }
    bool IsDate() override {
        return jsc_value_is_object(value_) && jsc_value_object_is_instance_of(value_, "Date");
    }
    bool IsString() override { return jsc_value_is_string(value_); }
    bool IsObject() override { return jsc_value_is_object(value_); }
    bool IsArray() override { return jsc_value_is_array(value_); }
    // Only objects can be functions; asking the engine about a primitive
    // makes it convert the value first, and for undefined or null that
    // raises (and builds) an exception on every call.
    bool IsFunction() override {
        return jsc_value_is_object(value_) && jsc_value_is_function(value_);
    }
    bool IsSame(CefRefPtr<CefV8Value> that) override {
        if (!that) return false;
        auto* other = static_cast<ValueImpl*>(that.get());
        if (other->value_ == value_) return true;
        // Same object: strict equality in script.
        JSCContext* context = jsc_value_get_context(value_);
        JSCValue* same = jsc_context_evaluate(context, "(function(a,b){return a===b;})", -1);
        JSCValue* args[] = {value_, other->value_};
        JSCValue* result = jsc_value_function_callv(same, 2, args);
        bool equal = result && jsc_value_to_boolean(result);
        if (result) g_object_unref(result);
        g_object_unref(same);
        return equal;
    }
    bool GetBoolValue() override {
        return jsc_value_is_boolean(value_) && jsc_value_to_boolean(value_);
    }
    int32_t GetIntValue() override {
        return jsc_value_is_number(value_) ? jsc_value_to_int32(value_) : 0;
    }
    uint32_t GetUIntValue() override {
        return jsc_value_is_number(value_)
                   ? static_cast<uint32_t>(static_cast<int64_t>(jsc_value_to_double(value_)))
                   : 0;
    }
    double GetDoubleValue() override {
        return jsc_value_is_number(value_) ? jsc_value_to_double(value_) : 0;
    }
    // Through the text's bytes and their count: a U+0000 inside stays.
    CefString GetStringValue() override {
        if (!jsc_value_is_string(value_)) return CefString();
        GBytes* bytes = jsc_value_to_string_as_bytes(value_);
        if (!bytes) return CefString();
        gsize size = 0;
        const void* data = g_bytes_get_data(bytes, &size);
        CefString result(std::string(static_cast<const char*>(data), size));
        g_bytes_unref(bytes);
        return result;
    }

    bool HasException() override { return exception_ != nullptr; }
    CefRefPtr<CefV8Exception> GetException() override { return exception_; }
    bool ClearException() override {
        exception_ = nullptr;
        return true;
    }

    bool HasValue(const CefString& key) override {
        return IsObject() && jsc_value_object_has_property(value_, key.ToString().c_str());
    }
    bool HasValue(int index) override {
        return IsObject() && index >= 0 && HasValue(CefString(std::to_string(index)));
    }
    bool DeleteValue(const CefString& key) override {
        return IsObject() && jsc_value_object_delete_property(value_, key.ToString().c_str());
    }
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
        if (!IsObject()) return nullptr;
        return new ValueImpl(jsc_value_object_get_property(value_, key.ToString().c_str()));
    }
    CefRefPtr<CefV8Value> GetValue(int index) override {
        if (!IsObject() || index < 0) return nullptr;
        return new ValueImpl(
            jsc_value_object_get_property_at_index(value_, static_cast<guint>(index)));
    }
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                  PropertyAttribute attribute) override {
        if (!IsObject() || !value) return false;
        auto* other = static_cast<ValueImpl*>(value.get());
        std::string name = key.ToString();
        if (attribute == V8_PROPERTY_ATTRIBUTE_NONE) {
            jsc_value_object_set_property(value_, name.c_str(), other->value_);
        } else {
            int flags = 0;
            if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= JSC_VALUE_PROPERTY_WRITABLE;
            if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
                flags |= JSC_VALUE_PROPERTY_ENUMERABLE;
            if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
                flags |= JSC_VALUE_PROPERTY_CONFIGURABLE;
            jsc_value_object_define_property_data(
                value_, name.c_str(), static_cast<JSCValuePropertyFlags>(flags), other->value_);
        }
        return !TakeException(jsc_value_get_context(value_));
    }
    bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
        if (!IsObject() || !value || index < 0) return false;
        jsc_value_object_set_property_at_index(value_, static_cast<guint>(index),
                                               static_cast<ValueImpl*>(value.get())->value_);
        return !TakeException(jsc_value_get_context(value_));
    }
    bool GetKeys(std::vector<CefString>& keys) override {
        if (!IsObject()) return false;
        gchar** names = jsc_value_object_enumerate_properties(value_);
        for (gchar** name = names; name && *name; ++name) keys.emplace_back(std::string(*name));
        g_strfreev(names);
        return true;
    }
    int GetArrayLength() override {
        if (!IsArray()) return 0;
        JSCValue* length = jsc_value_object_get_property(value_, "length");
        int n = jsc_value_to_int32(length);
        g_object_unref(length);
        return n;
    }
    CefString GetFunctionName() override {
        if (!IsFunction()) return CefString();
        JSCValue* name = jsc_value_object_get_property(value_, "name");
        gchar* text = jsc_value_to_string(name);
        CefString result(std::string(text ? text : ""));
        g_free(text);
        g_object_unref(name);
        return result;
    }
    CefRefPtr<CefV8Handler> GetFunctionHandler() override { return handler_; }
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value>,
                                          const CefV8ValueList& arguments) override {
        if (!IsFunction()) return nullptr;
        std::vector<JSCValue*> args;
        for (auto& argument : arguments)
            if (argument) args.push_back(static_cast<ValueImpl*>(argument.get())->value_);
        JSCValue* result =
            jsc_value_function_callv(value_, static_cast<guint>(args.size()), args.data());
        exception_ = TakeException(jsc_value_get_context(value_));
        if (exception_) {
            if (result) g_object_unref(result);
            return nullptr;
        }
        return result ? new ValueImpl(result) : nullptr;
    }
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                     CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments) override {
        if (context) context->Enter();
        CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
        if (context) context->Exit();
        return result;
    }

private:
    JSCValue* value_;
    CefRefPtr<CefV8Handler> handler_;
    CefRefPtr<CefV8Exception> exception_;
    IMPLEMENT_REFCOUNTING(ValueImpl);
};

CefRefPtr<CefV8Value> ContextImpl::GetGlobal() {
    return new ValueImpl(jsc_context_get_global_object(context_));
}

bool ContextImpl::Eval(const CefString& code, const CefString& script_url, int start_line,
                       CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
    std::string text = code.ToString();
    std::string url = script_url.ToString();
    JSCValue* result = jsc_context_evaluate_with_source_uri(
        context_, text.c_str(), static_cast<gssize>(text.size()), url.c_str(),
        static_cast<guint>(std::max(start_line, 1)));
    exception = TakeException(context_);
    if (exception) {
        if (result) g_object_unref(result);
        return false;
    }
    retval = result ? new ValueImpl(result) : nullptr;
    return true;
}

struct FunctionData {
    CefString name;
    CefRefPtr<CefV8Handler> handler;
};

JSCValue* CallHandler(GPtrArray* args, gpointer data) {
    auto* function = static_cast<FunctionData*>(data);
    JSCContext* context = jsc_context_get_current();
    CefV8ValueList arguments;
    for (guint i = 0; args && i < args->len; ++i)
        arguments.push_back(new ValueImpl(JSC_VALUE(g_object_ref(g_ptr_array_index(args, i)))));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    CefRefPtr<CefV8Value> self = new ValueImpl(jsc_context_get_global_object(context));
    CefRefPtr<CefV8Handler> handler =
        function->handler;  // the page may drop the function meanwhile
    handler->Execute(function->name, self, arguments, retval, exception);
    if (!exception.empty()) {
        jsc_context_throw(context, exception.ToString().c_str());
        return jsc_value_new_undefined(context);
    }
    if (retval) return JSC_VALUE(g_object_ref(static_cast<ValueImpl*>(retval.get())->value()));
    return jsc_value_new_undefined(context);
}

// The script context of each frame is held while the frame lives: its
// wrapper, and with it the tag, is then the one the engine hands out for
// that context (a released wrapper would be made anew, without the tag).
std::map<WebKitFrame*, JSCContext*>& HeldContexts() {
    static auto* held = new std::map<WebKitFrame*, JSCContext*>;
    return *held;
}

void FrameGone(gpointer, GObject* frame) {
    auto it = HeldContexts().find(reinterpret_cast<WebKitFrame*>(frame));
    if (it == HeldContexts().end()) return;
    g_object_unref(it->second);
    HeldContexts().erase(it);
}

void HoldContext(JSCContext* context, WebKitFrame* frame) {
    auto& held = HeldContexts();
    auto it = held.find(frame);
    if (it != held.end()) {
        if (it->second == context) return;
        g_object_unref(it->second);
        it->second = JSC_CONTEXT(g_object_ref(context));
        return;
    }
    held[frame] = JSC_CONTEXT(g_object_ref(context));
    g_object_weak_ref(G_OBJECT(frame), FrameGone, nullptr);
}

}  // namespace

void TagContext(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
    if (!context) return;
    if (frame) HoldContext(context, frame);
    if (g_object_get_data(G_OBJECT(context), kTagKey)) return;
    auto* tag = new ContextTag;
    tag->page = page;
    tag->frame = frame ? WEBKIT_FRAME(g_object_ref(frame)) : nullptr;
    g_object_set_data_full(G_OBJECT(context), kTagKey, tag, FreeTag);
}

CefRefPtr<CefV8Context> WrapContext(JSCContext* context) {
    return context ? new ContextImpl(context) : nullptr;
}

JSCContext* ContextOf(CefRefPtr<CefV8Context> context) {
    return context ? static_cast<ContextImpl*>(context.get())->context() : nullptr;
}

}  // namespace cefimpl::renderer

using cefimpl::renderer::CurrentJsc;
using cefimpl::renderer::ValueImpl;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    if (!cefimpl::renderer::Entered().empty()) return cefimpl::renderer::Entered().back();
    return cefimpl::renderer::WrapContext(jsc_context_get_current());
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return CurrentJsc() != nullptr; }

#define CEF_V8_CREATE(expression)       \
    JSCContext* context = CurrentJsc(); \
    if (!context) return nullptr;       \
    return new ValueImpl(expression)

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    CEF_V8_CREATE(jsc_value_new_undefined(context));
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { CEF_V8_CREATE(jsc_value_new_null(context)); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    CEF_V8_CREATE(jsc_value_new_boolean(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
    CEF_V8_CREATE(jsc_value_new_number(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
    CEF_V8_CREATE(jsc_value_new_number(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    CEF_V8_CREATE(jsc_value_new_number(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    JSCContext* context = CurrentJsc();
    if (!context) return nullptr;
    // From the text's bytes and their count: a U+0000 inside stays.
    const std::string utf8 = value.ToString();
    GBytes* bytes = g_bytes_new(utf8.data(), utf8.size());
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return new ValueImpl(text);
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(void*, void*) {
    CEF_V8_CREATE(jsc_value_new_object(context, nullptr, nullptr));
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    JSCContext* context = CurrentJsc();
    if (!context) return nullptr;
    JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
    JSCValue* size = jsc_value_new_number(context, std::max(length, 0));
    jsc_value_object_set_property(array, "length", size);
    g_object_unref(size);
    return new ValueImpl(array);
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
    JSCContext* context = CurrentJsc();
    if (!context || !handler) return nullptr;
    auto* data = new cefimpl::renderer::FunctionData{name, handler};
    JSCValue* function = jsc_value_new_function_variadic(
        context, name.ToString().c_str(), G_CALLBACK(cefimpl::renderer::CallHandler), data,
        [](gpointer d) { delete static_cast<cefimpl::renderer::FunctionData*>(d); },
        JSC_TYPE_VALUE);
    return new ValueImpl(function, handler);
}
