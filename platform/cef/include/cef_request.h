// A request to load: address, method and header map (browser process).
#pragma once

#include "cef_base.h"

class CefRequest : public CefBaseRefCounted {
public:
    // A multimap, so one header name may hold several values, kept in name order. A page load sets
    // each pair by replacing that name, so the last value of a repeated name wins.
    typedef std::multimap<CefString, CefString> HeaderMap;
    static CefRefPtr<CefRequest> Create();
    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    virtual void Set(const CefString& url, const CefString& method, const HeaderMap& headerMap) = 0;
};
