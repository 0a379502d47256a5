/*
 * Turns the service's JSON reply into ApiResponse's fields and reads the members of "data" back as
 * numbers. Parse reads the text with jsoncpp, then fills serverTime, code, msg and the data list
 * in that order, turning each scalar into an int or a text through ReadCode and ReadText. The
 * getters look a key up in data and reparse its text with LeadingInt, LeadingInt64 or strtod.
 * ServerSecondsOrLocal picks between the parsed serverTime and the local clock.
 */
#include "api_response.h"

#include <algorithm>
#include <ctime>

#include <json/json.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Clamps a 64-bit value into Int's range, so Saturate<int>(5000000000) gives 2147483647 and
// Saturate<int>(-5000000000) gives -2147483648.
template <class Int>
Int Saturate(int64_t value) {
    if (value > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
    if (value < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

int SaturateDouble(double value) {
    if (!(value == value)) return 0;  // NaN
    // INT_MAX and INT_MIN convert to doubles exactly, so any value at or beyond them clamps: 1e10
    // gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

// "code" as an integer: numbers as they are (reals cut), strings by their
// leading digits, booleans 1 and 0, null 0. False for arrays and objects.
bool ReadCode(const Json::Value& value, int* code) {
    switch (value.type()) {
        case Json::nullValue:
            *code = 0;
            return true;
        case Json::intValue:
            *code = Saturate<int>(value.asInt64());
            return true;
        // An unsigned value above INT_MAX clamps to INT_MAX rather than wrapping to a negative
        // int.
        case Json::uintValue:
            *code = value.asUInt64() > static_cast<Json::UInt64>(std::numeric_limits<int>::max())
                        ? std::numeric_limits<int>::max()
                        : static_cast<int>(value.asUInt64());
            return true;
        case Json::realValue:
            *code = SaturateDouble(value.asDouble());
            return true;
        case Json::stringValue:
            *code = LeadingInt(value.asString());
            return true;
        case Json::booleanValue:
            *code = value.asBool() ? 1 : 0;
            return true;
        default:
            return false;
    }
}

// A scalar as text: strings as they are, numbers in decimal (reals as
// jsoncpp writes them), "true"/"false", null as the empty text. False for
// arrays and objects.
bool ReadText(const Json::Value& value, std::string* text) {
    switch (value.type()) {
        case Json::nullValue:
            text->clear();
            return true;
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::stringValue:
        case Json::booleanValue:
            *text = value.asString();
            return true;
        default:
            return false;
    }
}

}  // namespace

int64_t LeadingInt64(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // One sign at most; with no digits after it (as in "-" or " x") the loop never runs and the
    // result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate towards the sign so the most negative value fits.
    int64_t value = 0;
    const int64_t low = std::numeric_limits<int64_t>::min();
    const int64_t high = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (negative) {
            // Checked before multiplying. With value -922337203685477580: digit 8 gives a bound of
            // (low+8)/10 = -922337203685477580, which passes, and value becomes exactly low; digit
            // 9 gives a bound of -922337203685477579 after truncation, so the result saturates to
            // low.
            if (value < (low + digit) / 10) return low;
            value = value * 10 - digit;
        } else {
            // For "9223372036854775808", value 922337203685477580 meets the bound (high-8)/10 =
            // 922337203685477579, so high is returned before value*10+8 could overflow.
            if (value > (high - digit) / 10) return high;
            value = value * 10 + digit;
        }
    }
    return value;
}

// Clamps twice: first to int64, then to int, so "99999999999" gives 2147483647.
int LeadingInt(const std::string& text) { return Saturate<int>(LeadingInt64(text)); }

bool ApiResponse::Parse(const std::string& text) {
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
        if (!root.isObject()) return false;

        // The service's clock: the reply's top-level "time", a whole number
        // of seconds since 1970 UTC; 0 when it has none or another form.
        serverTime = 0;
        // A "time" outside the int64 range, or in another form, leaves serverTime at 0.
        if (root.isMember("time") && root["time"].isIntegral() && root["time"].isInt64()) {
            // Clamping negatives to 0 makes a negative time count as no time, so
            // ServerSecondsOrLocal falls back to the local clock.
            serverTime = std::max<int64_t>(0, root["time"].asInt64());
        }

        // -1000 marks "no code". ReadCode fails only for arrays and objects.
        code = -1000;
        if (root.isMember("code") && !ReadCode(root["code"], &code)) return false;
        // Catches a missing "code" and also any code that reads as -1000 (for example "-1000abc").
        // Both refuse the reply.
        if (code == -1000) return false;

        // Kept when the reply has no "msg"; a null "msg" gives the empty text instead.
        msg = "__Null";
        if (root.isMember("msg") && !ReadText(root["msg"], &msg)) return false;

        // An absent "data" reads as null, which is not an object, so such a reply is refused.
        const Json::Value& members = root["data"];
        if (!members.isObject()) return false;
        // data is emptied only here. A reply refused earlier keeps the previous data, although
        // code, msg and serverTime may already hold the new reply's values.
        data.Clear();
        for (auto it = members.begin(); it != members.end(); ++it) {
            std::string value;
            if (!ReadText(*it, &value)) return false;
            data.Add(it.name().c_str(), value);
        }
        return true;
    } catch (const std::exception&) {
        return false;  // nesting beyond the reader's limit
    }
}

bool ApiResponse::GetString(const char* key, std::string& value) const {
    return data.Find(key, value);
}

bool ApiResponse::GetInt(const char* key, int& value) const {
    std::string text;
    if (!data.Find(key, text)) return false;
    value = LeadingInt(text);
    return true;
}

bool ApiResponse::GetInt64(const char* key, int64_t& value) const {
    std::string text;
    if (!data.Find(key, text)) return false;
    value = LeadingInt64(text);
    return true;
}

bool ApiResponse::GetFloat(const char* key, float& value) const {
    std::string text;
    if (!data.Find(key, text)) return false;
    // strtod stops at the first character that cannot continue a number, so "1.5kg" gives 1.5 and
    // "kg" gives 0.
    value = static_cast<float>(std::strtod(text.c_str(), nullptr));
    return true;
}

// code and serverTime keep their values.
void ApiResponse::Clear() {
    data.Clear();
    msg.clear();
}

int64_t ServerSecondsOrLocal(const ApiResponse& reply) {
    return reply.serverTime > 0 ? reply.serverTime : static_cast<int64_t>(std::time(nullptr));
}
