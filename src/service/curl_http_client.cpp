/*
 * Runs one libcurl easy transfer per call and returns the HTTP status, which is also kept in
 * status_ for Status(). Post and Get both go through Exchange. Exchange resets the status, checks
 * the entry table and the headers, builds the header list, sets the options, performs the
 * transfer, and frees the list and the handle on every path past their creation. The owner must
 * load the table through Table() first, or every call returns 500.
 */
#include "curl_http_client.h"

#include <utility>

#include "curl_tls.h"
#include "deploy_settings.h"

namespace {

// Returned when no status was received, so a real 500 reply and a failed transfer look the same to
// callers.
constexpr int kNoExchange = 500;
constexpr long kGetTimeoutMs = 10000;

// Returning the full byte count tells libcurl the chunk was taken; any other count aborts the
// transfer.
size_t AppendChunk(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// For example 204 gives 200, 302 gives -1000, and 0 gives -1000.
int HttpStatusClass(int status) {
    if (status >= 200 && status <= 299) return 200;
    if (status >= 400 && status <= 499) return 400;
    if (status >= 500 && status <= 599) return 500;
    return -1000;
}

CCurlHttpClient::CCurlHttpClient() : caFile_(GetDeploySettings().caFile) {}

int CCurlHttpClient::Post(const std::string& url, const std::string& body, std::string& reply,
                          int timeoutMs) {
    return Exchange(url, &body, reply, timeoutMs);
}

int CCurlHttpClient::Get(const std::string& url, std::string& reply) {
    return Exchange(url, nullptr, reply, kGetTimeoutMs);
}

int CCurlHttpClient::Exchange(const std::string& url, const std::string* body, std::string& reply,
                              int timeoutMs) {
    status_ = kNoExchange;
    // Cleared first, so an early return never leaves text from an earlier call.
    reply.clear();
    if (!table_.IsUsable()) return status_;
    // A line break would let a header value start a header (or a request)
    // of its own.
    for (const auto& [name, value] : headers_) {
        if (HoldsLineBreak(name) || HoldsLineBreak(value)) return status_;
    }
    CURL* curl = table_.curl_easy_init();
    if (!curl) return status_;

    struct curl_slist* headerList = nullptr;
    for (const auto& [name, value] : headers_) {
        // "name;" is libcurl's form for a header sent with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // On failure the old list is left intact, so it is freed here together with the handle.
        struct curl_slist* grown = table_.curl_slist_append(headerList, line.c_str());
        if (!grown) {
            table_.curl_slist_free_all(headerList);
            table_.curl_easy_cleanup(curl);
            return status_;
        }
        headerList = grown;
    }

    std::string collected;
    table_.curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (headerList) table_.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // The limit covers the whole transfer, connection included.
    table_.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    if (body) {
        table_.curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl uses this pointer without copying; body is the caller's text and outlives
        // perform within this call.
        table_.curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    table_.curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&collected));
    table_.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendChunk);
    // Keeps libcurl from using signals for its time-outs, which matters when transfers run on
    // worker threads.
    table_.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only HTTP and HTTPS are allowed, for the request and for any redirect, and redirects are not
    // followed anyway.
    table_.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    table_.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    table_.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    ApplyTlsTrust(table_, curl, caFile_);

    // A failed perform keeps the status at 500, but whatever text arrived is still handed to reply
    // below.
    if (table_.curl_easy_perform(curl) == CURLE_OK) {
        long code = 0;
        if (table_.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
            status_ = static_cast<int>(code);
        }
    }
    if (headerList) table_.curl_slist_free_all(headerList);
    table_.curl_easy_cleanup(curl);
    reply = std::move(collected);
    return status_;
}
