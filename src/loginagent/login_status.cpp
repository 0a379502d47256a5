/*
 * Turns the library's status text into a signed-in answer and a token. QueryLoginStatus fills a
 * zeroed buffer through the library, ParseLoginStatus reads that text as JSON, and MeansSignedIn
 * judges its "loginstatus" member.
 */
#include "login_status.h"

#include <json/json.h>

#include <cstring>

#include "json_text.h"

namespace {

bool MeansSignedIn(const Json::Value& status) {
    if (status.isBool()) return status.asBool();
    if (status.isNumeric()) return status.asDouble() != 0.0;
    // _stricmp makes "TRUE" and "True" count as signed in, while texts such as "1" or "yes" do
    // not.
    if (status.isString()) return _stricmp(status.asString().c_str(), "true") == 0;
    return false;
}

}  // namespace

bool ParseLoginStatus(const std::string& statusText, std::string* token) {
    Json::Value root;
    if (!ParseJsonText(statusText, root) || !root.isObject()) return false;
    const Json::Value& info = root["loginInfo"];
    if (!info.isObject() || !MeansSignedIn(info["loginstatus"])) return false;
    const Json::Value& value = info["token"];
    if (!value.isString()) return false;
    *token = value.asString();
    return true;
}

LoginStatus QueryLoginStatus(const LoginLibrary& library, std::string* token) {
    if (!library.GetLoginStatus) return LoginStatus::QueryFailed;
    char buffer[kLoginStatusBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    if (library.GetLoginStatus(buffer, kLoginStatusBufferSize) != 0)
        return LoginStatus::QueryFailed;
    // Even if the library filled all 1024 bytes without a terminator, the text read stops at byte
    // 1023.
    buffer[kLoginStatusBufferSize - 1] = 0;
    // A text that does not parse, or has no string token, reports SignedOut, not QueryFailed.
    return ParseLoginStatus(std::string(buffer, strnlen(buffer, sizeof buffer)), token)
               ? LoginStatus::SignedIn
               : LoginStatus::SignedOut;
}
