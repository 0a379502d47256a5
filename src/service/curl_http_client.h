// One HTTP exchange at a time over the run-time loaded libcurl: a form POST
// or a GET, the whole reply collected as text, the HTTP status returned.
#pragma once

#include <map>
#include <string>

#include "curl_api.h"

// The class the service calls turn a non-200 status into: 200 for 2xx, 400
// for 4xx, 500 for 5xx, -1000 for anything else.
int HttpStatusClass(int status);

class CCurlHttpClient {
public:
    // The entry-point table starts empty; the owner loads it through Table().
    // The extra CA file defaults to the one the deployment settings name.
    CCurlHttpClient();
    CCurlHttpClient(const CCurlHttpClient&) = delete;
    CCurlHttpClient& operator=(const CCurlHttpClient&) = delete;

    CurlApi& Table() { return table_; }

    // Extra request headers, name -> value, sent in key order. A name or a
    // value holding CR or LF makes the exchange fail without being sent.
    std::map<std::string, std::string>& Headers() { return headers_; }

    // PEM file (Windows path) whose certificates are trusted in addition to
    // the system's; empty: the system's trust only.
    void SetCaFile(const std::wstring& caFile) { caFile_ = caFile; }

    // POSTs `body` (a form body) to `url` within `timeoutMs`. Returns the
    // HTTP status, or 500 when no complete exchange took place; `reply`
    // receives whatever reply text arrived. Redirections are not followed.
    int Post(const std::string& url, const std::string& body, std::string& reply, int timeoutMs);
    // The same as a GET, with a 10000 ms time-out.
    int Get(const std::string& url, std::string& reply);

    // Status of the last exchange.
    int Status() const { return status_; }

private:
    int Exchange(const std::string& url, const std::string* body, std::string& reply,
                 int timeoutMs);

    CurlApi table_;
    int status_ = 0;
    std::map<std::string, std::string> headers_;
    std::wstring caFile_;
};
