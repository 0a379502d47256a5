// Requests to load: address, method, headers.
#include <mutex>

#include "include/cef_request.h"

namespace {

// Every field is read and written under one mutex, so getters and setters may be called from any
// thread without tearing a value.
class RequestImpl : public CefRequest {
public:
    bool IsReadOnly() override { return false; }
    CefString GetURL() override {
        std::lock_guard lock(mutex_);
        return url_;
    }
    void SetURL(const CefString& url) override {
        std::lock_guard lock(mutex_);
        url_ = url;
    }
    CefString GetMethod() override {
        std::lock_guard lock(mutex_);
        return method_;
    }
    void SetMethod(const CefString& method) override {
        std::lock_guard lock(mutex_);
        method_ = method;
    }
    // Assignment replaces whatever the caller's map held; nothing is merged.
    void GetHeaderMap(HeaderMap& headerMap) override {
        std::lock_guard lock(mutex_);
        headerMap = headers_;
    }
    void SetHeaderMap(const HeaderMap& headerMap) override {
        std::lock_guard lock(mutex_);
        headers_ = headerMap;
    }
    // One lock for all three fields, so no reader sees the new address with the old method or
    // headers, as separate setter calls could allow.
    void Set(const CefString& url, const CefString& method, const HeaderMap& headerMap) override {
        std::lock_guard lock(mutex_);
        url_ = url;
        method_ = method;
        headers_ = headerMap;
    }

private:
    std::mutex mutex_;
    CefString url_;
    // A new request's method is GET; its address and headers start empty.
    CefString method_ = CefString("GET");
    HeaderMap headers_;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl; }
