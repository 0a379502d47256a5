// Shared by the renderer's script-value files: texts and values of the
// engine's C API, and the context script values are made in.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include "include/cef_v8.h"

namespace cefimpl::renderer {

// A text of the engine made from the layer's UTF-16 text unit for unit, so
// U+0000 and lone surrogates stay whole; released with the object.
class ScriptText {
public:
    explicit ScriptText(const CefString& text);
    explicit ScriptText(const char* ascii);
    ~ScriptText() { JSStringRelease(text_); }
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;
    JSStringRef get() const { return text_; }

private:
    JSStringRef text_;
};

// The engine's text of a member's name: names up to a small length are made
// once per thread and kept (a page call reads the same few members every
// time), others are made for this use and released with the object.
class MemberName {
public:
    explicit MemberName(const CefString& name);
    ~MemberName() {
        if (owned_) JSStringRelease(text_);
    }
    MemberName(const MemberName&) = delete;
    MemberName& operator=(const MemberName&) = delete;
    JSStringRef get() const { return text_; }

private:
    JSStringRef text_ = nullptr;
    bool owned_ = false;
};

// The engine's API lock, held for a scope. The engine lets go of its locks
// while a native function runs, so every call into it from there would
// take the lock anew (the costliest part of a short call); held here, they
// take the lock's recursive fast path. (Exported by the engine, declared
// only in its private headers.)
extern "C" void JSLock(JSContextRef context);
extern "C" void JSUnlock(JSContextRef context);
class EngineLock {
public:
    explicit EngineLock(JSContextRef context) : context_(context) { JSLock(context_); }
    ~EngineLock() { JSUnlock(context_); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    JSContextRef context_;
};

// The engine's text as the layer's, unit for unit.
CefString TextOf(JSStringRef text);

// One hold on a context, shared by the wrappers of the context and of the
// values made in it: the context lives at least as long as they do.
class ContextHold : public CefBaseRefCounted {
public:
    explicit ContextHold(JSGlobalContextRef context) : context_(JSGlobalContextRetain(context)) {}
    ~ContextHold() override { JSGlobalContextRelease(context_); }
    JSGlobalContextRef get() const { return context_; }

private:
    const JSGlobalContextRef context_;
    IMPLEMENT_REFCOUNTING(ContextHold);
};

// The context values are made in: the innermost entered one, else that of
// the innermost native function running on this thread; null outside both.
ContextHold* CurrentContext();

// Marks `context` as the one whose native function runs, for as long as
// the object lives.
class RunningContext {
public:
    explicit RunningContext(ContextHold* context);
    ~RunningContext();
    RunningContext(const RunningContext&) = delete;
    RunningContext& operator=(const RunningContext&) = delete;
};

// A value of `context`, kept from the collector while the wrapper lives.
CefRefPtr<CefV8Value> WrapValue(ContextHold* context, JSValueRef value);
JSValueRef ValueOf(const CefRefPtr<CefV8Value>& value);

// What a thrown value says (message, source, line), read at once.
CefRefPtr<CefV8Exception> WrapException(JSContextRef context, JSValueRef thrown);

}  // namespace cefimpl::renderer
