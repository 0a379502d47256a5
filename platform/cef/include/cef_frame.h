// A frame of a browser's page.
#pragma once

#include <cstdint>

#include "cef_base.h"

class CefBrowser;
class CefRequest;
class CefV8Context;
class CefProcessMessage;

class CefFrame : public CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    virtual void LoadURL(const CefString& url) = 0;
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                   int start_line) = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetName() = 0;
    virtual int64_t GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Renderer only: the frame's script context (null in the browser process).
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};
