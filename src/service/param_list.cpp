/*
 * Turns a ParamList into the text of one service call. ToBody writes a sorted, URL-encoded form
 * body, and ToJson writes a compact JSON object through jsoncpp. Find works on the present order
 * of the pairs, which ToBody changes because it sorts in place.
 */
#include "param_list.h"

#include <json/json.h>

#include <algorithm>

namespace {

// The unreserved characters of RFC 3986, which are left as they are.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Every byte but the unreserved ones as %XX, so "&", "=" and "+" stay
// inside one value and the body is plain ASCII.
void AppendUrlEncoded(const std::string& text, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out->push_back(static_cast<char>(c));
        } else {
            out->push_back('%');
            // Example: a space, byte 0x20, becomes %20, and byte 0xE4 becomes %E4.
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0x0F]);
        }
    }
}

}  // namespace

void ParamList::Add(const char* key, const std::string& value) {
    pairs_.emplace_back(key ? key : "", value);
}

void ParamList::AddInt64(const char* key, int64_t value) { Add(key, std::to_string(value)); }

bool ParamList::Find(const char* key, std::string& value) const {
    std::string wanted = key ? key : "";
    for (const auto& pair : pairs_) {
        if (pair.first == wanted) {
            value = pair.second;
            return true;
        }
    }
    return false;
}

std::string ParamList::ToBody() {
    // std::string compares as unsigned bytes, the shorter of two keys with a
    // common prefix first.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& [key, value] : pairs_) {
        // Each written pair ends with '&', the last one included. Example: b=2, a="", a=1 sorts
        // stably to a="", a=1, b=2 and gives a=1&b=2&.
        if (value.empty()) continue;
        AppendUrlEncoded(key, &body);
        body.push_back('=');
        AppendUrlEncoded(value, &body);
        body.push_back('&');
    }
    return body;
}

std::string ParamList::ToJson() const {
    if (pairs_.empty()) return std::string();
    Json::Value object(Json::objectValue);
    for (const auto& [key, value] : pairs_) object[key] = value;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, object);
}
