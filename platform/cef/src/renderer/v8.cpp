// Script values of the renderer over the engine's C API. A value wrapper
// keeps its value from the collector and its context alive for exactly as
// long as it lives; texts cross as UTF-16 units, so U+0000 and lone
// surrogates stay whole. Native functions are objects of one class whose
// private data names the function and its handler.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/renderer/renderer_internal.h"
#include "src/renderer/v8_internal.h"

namespace cefimpl::renderer {

namespace {

// Texts up to this length are narrowed in a buffer the thread keeps; longer
// ones (rare, and possibly huge) in one of their own, so the thread never
// holds on to a large buffer.
constexpr size_t kKeptNarrowUnits = 4096;

// `units` as ASCII characters with a terminator in `out`, in one pass;
// false as soon as a unit is U+0000 or not ASCII.
bool NarrowAscii(const char16_t* units, size_t length, std::string& out) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit == 0 || unit >= 0x80) return false;
        out[i] = static_cast<char>(unit);
    }
    return true;
}

// Texts of ASCII characters only go to the engine as 8-bit strings, half the
// memory of UTF-16 ones. The engine copies a text twice on its way into a
// value (once into its own text, once into the value), and every copy of a
// long reply lands on memory fresh from the system, so this halves the cost
// of every long reply a page receives. The text is narrowed straight from its
// units, without a round through UTF-8 conversion. U+0000 cannot pass as a C
// string: such texts, like all others, go as UTF-16 units.
JSStringRef MakeScriptText(const CefString& text) {
    const char16_t* units = text.c_str();
    const size_t length = text.length();
    static thread_local std::string kept;
    std::string own;
    std::string& narrow = length <= kKeptNarrowUnits ? kept : own;
    if (NarrowAscii(units, length, narrow)) return JSStringCreateWithUTF8CString(narrow.c_str());
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units), length);
}

// The engine's texts of member names, made once per thread: the same few
// names are read on every page call. Names past the limits are made for
// each use.
constexpr size_t kMaxKeptNameUnits = 64;
constexpr size_t kMaxKeptNames = 256;

class KeptNames {
public:
    ~KeptNames() {
        for (auto& entry : names_) JSStringRelease(entry.second);
    }
    // The kept text of `name`, or null when it is not kept.
    JSStringRef Find(const CefString& name) {
        if (name.length() > kMaxKeptNameUnits) return nullptr;
        auto it = names_.find(name.ToString16());
        if (it != names_.end()) return it->second;
        if (names_.size() >= kMaxKeptNames) return nullptr;
        JSStringRef text = MakeScriptText(name);
        names_.emplace(name.ToString16(), text);
        return text;
    }

private:
    std::unordered_map<std::u16string, JSStringRef> names_;
};

}  // namespace

ScriptText::ScriptText(const CefString& text) : text_(MakeScriptText(text)) {}

ScriptText::ScriptText(const char* ascii) : text_(JSStringCreateWithUTF8CString(ascii)) {}

MemberName::MemberName(const CefString& name) {
    static thread_local KeptNames kept;
    text_ = kept.Find(name);
    if (text_) return;
    text_ = MakeScriptText(name);
    owned_ = true;
}

CefString TextOf(JSStringRef text) {
    const size_t length = text ? JSStringGetLength(text) : 0;
    if (length == 0) return CefString();
    return CefString(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text)), length);
}

namespace {

// A member of an object; an exception the read throws is dropped.
JSValueRef Member(JSContextRef context, JSObjectRef object, const char* name) {
    ScriptText key(name);
    return JSObjectGetProperty(context, object, key.get(), nullptr);
}

// A value converted to text as script would; empty when that throws.
CefString ConvertToText(JSContextRef context, JSValueRef value) {
    JSStringRef text = value ? JSValueToStringCopy(context, value, nullptr) : nullptr;
    if (!text) return CefString();
    CefString result = TextOf(text);
    JSStringRelease(text);
    return result;
}

class ExceptionImpl : public CefV8Exception {
public:
    ExceptionImpl(JSContextRef context, JSValueRef thrown) {
        JSObjectRef error =
            JSValueIsObject(context, thrown) ? JSValueToObject(context, thrown, nullptr) : nullptr;
        JSValueRef message = error ? Member(context, error, "message") : nullptr;
        message_ = ConvertToText(
            context, message && !JSValueIsUndefined(context, message) ? message : thrown);
        if (!error) return;
        JSValueRef source = Member(context, error, "sourceURL");
        if (source && JSValueIsString(context, source)) source_ = ConvertToText(context, source);
        JSValueRef line = Member(context, error, "line");
        if (line && JSValueIsNumber(context, line))
            line_ = static_cast<int>(JSValueToNumber(context, line, nullptr));
    }
    CefString GetMessage() override { return message_; }
    CefString GetScriptResourceName() override { return source_; }
    int GetLineNumber() override { return line_; }

private:
    CefString message_, source_;
    int line_ = 0;
    IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

// What a native function is: its name and the handler its calls go to.
struct FunctionData {
    CefString name;
    CefRefPtr<CefV8Handler> handler;
};

JSClassRef FunctionClass();

// Values that are no object, text, symbol or big number are held in the
// value itself: the collector never takes them.
bool IsCollectable(JSType type) {
    return type != kJSTypeUndefined && type != kJSTypeNull && type != kJSTypeBoolean &&
           type != kJSTypeNumber;
}

class ValueImpl : public CefV8Value {
public:
    ValueImpl(ContextHold* context, JSValueRef value)
        : hold_(context),
          context_(context->get()),
          value_(value),
          type_(JSValueGetType(context_, value)) {
        if (IsCollectable(type_)) JSValueProtect(context_, value_);
    }
    ~ValueImpl() override {
        if (IsCollectable(type_)) JSValueUnprotect(context_, value_);
    }
    JSValueRef value() const { return value_; }

    bool IsValid() override { return true; }
    bool IsUndefined() override { return type_ == kJSTypeUndefined; }
    bool IsNull() override { return type_ == kJSTypeNull; }
    bool IsBool() override { return type_ == kJSTypeBoolean; }
    bool IsInt() override {
        if (type_ != kJSTypeNumber) return false;
        const double d = Number();
        return std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX;
    }
    bool IsUInt() override {
        if (type_ != kJSTypeNumber) return false;
        const double d = Number();
        return std::trunc(d) == d && d >= 0 && d <= UINT32_MAX;
    }
    bool IsDouble() override { return type_ == kJSTypeNumber; }
    bool IsDate() override { return Object() && JSValueIsDate(context_, value_); }
    bool IsString() override { return type_ == kJSTypeString; }
    bool IsObject() override { return type_ == kJSTypeObject; }
    bool IsArray() override { return Object() && JSValueIsArray(context_, value_); }
    bool IsFunction() override { return Object() && JSObjectIsFunction(context_, Object()); }
    bool IsSame(CefRefPtr<CefV8Value> that) override {
        return that && JSValueIsStrictEqual(context_, value_, ValueOf(that));
    }
    bool GetBoolValue() override { return IsBool() && JSValueToBoolean(context_, value_); }
    int32_t GetIntValue() override {
        return type_ == kJSTypeNumber ? JSValueToInt32(context_, value_, nullptr) : 0;
    }
    uint32_t GetUIntValue() override {
        return type_ == kJSTypeNumber ? JSValueToUInt32(context_, value_, nullptr) : 0;
    }
    double GetDoubleValue() override { return type_ == kJSTypeNumber ? Number() : 0; }
    CefString GetStringValue() override {
        return type_ == kJSTypeString ? ConvertToText(context_, value_) : CefString();
    }

    bool HasException() override { return exception_ != nullptr; }
    CefRefPtr<CefV8Exception> GetException() override { return exception_; }
    bool ClearException() override {
        exception_ = nullptr;
        return true;
    }

    bool HasValue(const CefString& key) override {
        return Object() && JSObjectHasProperty(context_, Object(), MemberName(key).get());
    }
    bool HasValue(int index) override {
        return Object() && index >= 0 && HasValue(CefString(std::to_string(index)));
    }
    bool DeleteValue(const CefString& key) override {
        if (!Object()) return false;
        JSValueRef thrown = nullptr;
        const bool deleted =
            JSObjectDeleteProperty(context_, Object(), MemberName(key).get(), &thrown);
        return Caught(thrown) && deleted;
    }
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
        if (!Object()) return nullptr;
        JSValueRef thrown = nullptr;
        JSValueRef member = JSObjectGetProperty(context_, Object(), MemberName(key).get(), &thrown);
        return Caught(thrown) && member ? WrapValue(hold_, member) : nullptr;
    }
    CefRefPtr<CefV8Value> GetValue(int index) override {
        if (!Object() || index < 0) return nullptr;
        JSValueRef thrown = nullptr;
        JSValueRef member =
            JSObjectGetPropertyAtIndex(context_, Object(), static_cast<unsigned>(index), &thrown);
        return Caught(thrown) && member ? WrapValue(hold_, member) : nullptr;
    }
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                  PropertyAttribute attribute) override {
        if (!Object() || !value) return false;
        JSPropertyAttributes attributes = kJSPropertyAttributeNone;
        if (attribute & V8_PROPERTY_ATTRIBUTE_READONLY) attributes |= kJSPropertyAttributeReadOnly;
        if (attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) attributes |= kJSPropertyAttributeDontEnum;
        if (attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
            attributes |= kJSPropertyAttributeDontDelete;
        JSValueRef thrown = nullptr;
        JSObjectSetProperty(context_, Object(), MemberName(key).get(), ValueOf(value), attributes,
                            &thrown);
        return Caught(thrown);
    }
    bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
        if (!Object() || !value || index < 0) return false;
        JSValueRef thrown = nullptr;
        JSObjectSetPropertyAtIndex(context_, Object(), static_cast<unsigned>(index), ValueOf(value),
                                   &thrown);
        return Caught(thrown);
    }
    bool GetKeys(std::vector<CefString>& keys) override {
        if (!Object()) return false;
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context_, Object());
        const size_t count = JSPropertyNameArrayGetCount(names);
        for (size_t i = 0; i < count; ++i)
            keys.push_back(TextOf(JSPropertyNameArrayGetNameAtIndex(names, i)));
        JSPropertyNameArrayRelease(names);
        return true;
    }
    int GetArrayLength() override {
        if (!IsArray()) return 0;
        return static_cast<int>(
            JSValueToNumber(context_, Member(context_, Object(), "length"), nullptr));
    }
    CefString GetFunctionName() override {
        if (!IsFunction()) return CefString();
        return ConvertToText(context_, Member(context_, Object(), "name"));
    }
    CefRefPtr<CefV8Handler> GetFunctionHandler() override {
        if (!Object() || !JSValueIsObjectOfClass(context_, value_, FunctionClass())) return nullptr;
        auto* data = static_cast<FunctionData*>(JSObjectGetPrivate(Object()));
        return data ? data->handler : nullptr;
    }
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value>,
                                          const CefV8ValueList& arguments) override {
        if (!IsFunction()) return nullptr;
        std::vector<JSValueRef> values;
        values.reserve(arguments.size());
        for (const auto& argument : arguments)
            if (argument) values.push_back(ValueOf(argument));
        JSValueRef thrown = nullptr;
        JSValueRef result = JSObjectCallAsFunction(context_, Object(), nullptr, values.size(),
                                                   values.data(), &thrown);
        return Caught(thrown) ? WrapValue(hold_, result) : nullptr;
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
    JSObjectRef Object() const {
        return type_ == kJSTypeObject ? const_cast<JSObjectRef>(value_) : nullptr;
    }
    double Number() const { return JSValueToNumber(context_, value_, nullptr); }
    // Keeps what an operation on this value threw; true when nothing was.
    bool Caught(JSValueRef thrown) {
        exception_ = thrown ? WrapException(context_, thrown) : nullptr;
        return !thrown;
    }

    const CefRefPtr<ContextHold> hold_;
    const JSGlobalContextRef context_;
    const JSValueRef value_;
    const JSType type_;
    CefRefPtr<CefV8Exception> exception_;
    IMPLEMENT_REFCOUNTING(ValueImpl);
};

// The engine may finalize a function on any thread and allows no call into
// itself while it does: the data of finalized functions is let go later, on
// the thread of the default main context (the page's), since a handler let
// go may let go of values too.
std::mutex g_finalizedLock;
std::vector<FunctionData*> g_finalized;
bool g_releaseQueued = false;

gboolean ReleaseFinalized(gpointer) {
    std::vector<FunctionData*> finalized;
    {
        std::lock_guard lock(g_finalizedLock);
        finalized.swap(g_finalized);
        g_releaseQueued = false;
    }
    for (FunctionData* data : finalized) delete data;
    return G_SOURCE_REMOVE;
}

void FinalizeFunction(JSObjectRef function) {
    auto* data = static_cast<FunctionData*>(JSObjectGetPrivate(function));
    if (!data) return;
    std::lock_guard lock(g_finalizedLock);
    g_finalized.push_back(data);
    if (!g_releaseQueued) g_idle_add(ReleaseFinalized, nullptr);
    g_releaseQueued = true;
}

JSValueRef CallFunction(JSContextRef context, JSObjectRef function, JSObjectRef,
                        size_t argumentCount, const JSValueRef argumentValues[],
                        JSValueRef* exception) {
    auto* data = static_cast<FunctionData*>(JSObjectGetPrivate(function));
    if (!data) return JSValueMakeUndefined(context);
    EngineLock lock(context);
    CefRefPtr<ContextHold> hold = new ContextHold(JSContextGetGlobalContext(context));
    RunningContext running(hold);
    // The handler stays while it runs, even if the page lets go of the
    // function meanwhile.
    CefRefPtr<CefV8Handler> handler = data->handler;
    CefV8ValueList arguments;
    arguments.reserve(argumentCount);
    for (size_t i = 0; i < argumentCount; ++i)
        arguments.push_back(WrapValue(hold, argumentValues[i]));
    CefRefPtr<CefV8Value> self = WrapValue(hold, JSContextGetGlobalObject(context));
    CefRefPtr<CefV8Value> retval;
    CefString error;
    handler->Execute(data->name, self, arguments, retval, error);
    if (!error.empty()) {
        JSValueRef message = JSValueMakeString(context, ScriptText(error).get());
        if (exception) *exception = JSObjectMakeError(context, 1, &message, nullptr);
        return JSValueMakeUndefined(context);
    }
    return retval ? ValueOf(retval) : JSValueMakeUndefined(context);
}

JSClassRef FunctionClass() {
    static const JSClassRef functionClass = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.attributes = kJSClassAttributeNoAutomaticPrototype;
        definition.className = "Function";
        definition.callAsFunction = CallFunction;
        definition.finalize = FinalizeFunction;
        return JSClassCreate(&definition);
    }();
    return functionClass;
}

}  // namespace

CefRefPtr<CefV8Value> WrapValue(ContextHold* context, JSValueRef value) {
    return context && value ? new ValueImpl(context, value) : nullptr;
}

JSValueRef ValueOf(const CefRefPtr<CefV8Value>& value) {
    return value ? static_cast<ValueImpl*>(value.get())->value() : nullptr;
}

CefRefPtr<CefV8Exception> WrapException(JSContextRef context, JSValueRef thrown) {
    return new ExceptionImpl(context, thrown);
}

}  // namespace cefimpl::renderer

using cefimpl::renderer::CurrentContext;
using cefimpl::renderer::ScriptText;
using cefimpl::renderer::WrapValue;

// Made in the current context, with `context` standing for it.
#define CEF_V8_CREATE(expression)                            \
    cefimpl::renderer::ContextHold* hold = CurrentContext(); \
    if (!hold) return nullptr;                               \
    JSGlobalContextRef context = hold->get();                \
    return WrapValue(hold, expression)

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    CEF_V8_CREATE(JSValueMakeUndefined(context));
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { CEF_V8_CREATE(JSValueMakeNull(context)); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    CEF_V8_CREATE(JSValueMakeBoolean(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
    CEF_V8_CREATE(JSValueMakeNumber(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
    CEF_V8_CREATE(JSValueMakeNumber(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    CEF_V8_CREATE(JSValueMakeNumber(context, value));
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    CEF_V8_CREATE(JSValueMakeString(context, ScriptText(value).get()));
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(void*, void*) {
    CEF_V8_CREATE(JSObjectMake(context, nullptr, nullptr));
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    cefimpl::renderer::ContextHold* hold = CurrentContext();
    if (!hold) return nullptr;
    JSGlobalContextRef context = hold->get();
    JSObjectRef array = JSObjectMakeArray(context, 0, nullptr, nullptr);
    if (!array) return nullptr;
    if (length > 0) {
        JSObjectSetProperty(context, array, ScriptText("length").get(),
                            JSValueMakeNumber(context, length), kJSPropertyAttributeNone, nullptr);
    }
    return WrapValue(hold, array);
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
    cefimpl::renderer::ContextHold* hold = CurrentContext();
    if (!hold || !handler) return nullptr;
    JSGlobalContextRef context = hold->get();
    JSObjectRef function = JSObjectMake(context, cefimpl::renderer::FunctionClass(),
                                        new cefimpl::renderer::FunctionData{name, handler});
    // Like the engine's own functions: a name, then Function.prototype's
    // methods (the name first: the prototype's own "name" is read-only).
    JSObjectSetProperty(context, function, ScriptText("name").get(),
                        JSValueMakeString(context, ScriptText(name).get()),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
    JSObjectRef global = JSContextGetGlobalObject(context);
    JSValueRef constructor =
        JSObjectGetProperty(context, global, ScriptText("Function").get(), nullptr);
    if (constructor && JSValueIsObject(context, constructor)) {
        JSValueRef prototype = JSObjectGetProperty(context, const_cast<JSObjectRef>(constructor),
                                                   ScriptText("prototype").get(), nullptr);
        if (prototype) JSObjectSetPrototype(context, function, prototype);
    }
    return WrapValue(hold, function);
}
