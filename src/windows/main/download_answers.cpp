/*
 * Holds the download flow's answer checks as pure functions over parsed JSON and plain values.
 * Both parsers accept only a JSON object and fill a local copy, which is assigned to out only on
 * success, so a failed parse leaves out unchanged. PositiveId is their shared gate: any id outside
 * 1..INT_MAX becomes 0, and both parsers treat 0 as failure.
 */
#include "download_answers.h"

#include <json/json.h>

#include <climits>
#include <memory>

#include "json_text.h"
#include "text_convert.h"

namespace download_answers {

namespace {

constexpr wchar_t kFree[] = L"免费";

bool ParseJson(const std::string& text, Json::Value& root) {
    return ParseJsonText(text, root, true);
}

int PositiveId(const Json::Value& value) {
    long long id = 0;
    if (value.isIntegral()) {
        // An unsigned id above the int64 range stays 0.
        if (value.isInt64()) id = value.asInt64();
    } else if (value.isString()) {
        const std::string digits = value.asString();
        // Allowing at most 10 digits keeps stoll from overflowing. For example, 9999999999 passes
        // here, but it is above INT_MAX and becomes 0 below.
        if (digits.empty() || digits.size() > 10) return 0;
        for (char c : digits)
            if (c < '0' || c > '9') return 0;
        id = std::stoll(digits);
    }
    return id > 0 && id <= INT_MAX ? static_cast<int>(id) : 0;
}

std::wstring Text(const Json::Value& object, const char* member) {
    const Json::Value& value = object[member];
    return value.isString() ? Korvix::NarrowToWide(value.asString(), CP_UTF8) : std::wstring();
}

}  // namespace

int OtherPaidDownloads(bool vip, const std::vector<std::wstring>& taskPriceTypes,
                       const std::wstring& askedPriceType) {
    if (!vip) return 0;
    int others = 0;
    for (const std::wstring& type : taskPriceTypes)
        if (type != kFree) ++others;
    // Example: tasks priced "免费", "x" and "y" with a paid request count 2 paid tasks, minus the
    // asked one, giving 1.
    if (others > 0 && askedPriceType != kFree) --others;
    return others;
}

AllowanceVerdict DecideAllowance(const QVRS::DownInfo& answer, const std::wstring& priceType,
                                 int others) {
    // The sum is widened to long long so that user_count plus others cannot overflow int.
    const long long used = static_cast<long long>(answer.user_count) + others;
    // Example: with can_use_count 5, user_count 3 and others 1, used is 4, which is below 5, so
    // the result is Allowed. With others 2, used is 5, which reaches the limit, so the result is
    // DailyLimit.
    if (priceType == kFree || answer.can_use_count == -1 ||
        (answer.can_use_count > 0 && used < answer.can_use_count))
        return AllowanceVerdict::Allowed;
    if (answer.can_use_count != 0 && used >= answer.can_use_count)
        return AllowanceVerdict::DailyLimit;
    // can_use_count is 0 here unless used is below a negative count. With nothing used yet the
    // result is NoAllowance; with some use it is Refused.
    if (answer.can_use_count == 0 && answer.user_count == 0) return AllowanceVerdict::NoAllowance;
    return AllowanceVerdict::Refused;
}

bool ParseAddressAnswer(const std::string& text, AddressAnswer& out) {
    Json::Value root;
    // Empty text is rejected before any parsing.
    if (text.empty() || !ParseJson(text, root) || !root.isObject()) return false;
    const Json::Value& code = root["code"];
    const Json::Value& data = root["data"];
    // code must be the boolean true; the text "true" or the number 1 fails.
    if (!code.isBool() || !code.asBool() || !data.isObject()) return false;
    AddressAnswer answer;
    answer.fileId = PositiveId(data["id"]);
    if (answer.fileId == 0) return false;
    answer.fileUrl = Text(data, "file");
    answer.title = Text(data, "title");
    answer.thumbUrl = Text(data, "thumb");
    out = answer;
    return true;
}

bool ParseDownFileRequest(const std::string& text, DownFileRequest& out) {
    Json::Value root;
    if (!ParseJson(text, root) || !root.isObject()) return false;
    DownFileRequest request;
    request.fileId = PositiveId(root["id"]);
    if (request.fileId == 0) return false;
    request.fileName = Text(root, "filename");
    request.priceType = Text(root, "expensesType");
    out = request;
    return true;
}

}  // namespace download_answers
