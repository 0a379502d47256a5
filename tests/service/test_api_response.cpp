/*
 * Checks how ApiResponse reads a service reply. Parse takes the reply text, fills code, msg, the
 * flat name/value pairs in data and serverTime, and returns whether the reply was usable; the
 * fields are compared even when it fails. A table of cases covers accepted and refused replies.
 * Separate tests cover the typed getters, which read a data value by its leading digits, and check
 * that a second Parse replaces earlier data while Clear empties it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api_response.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One reply text and every field Parse must leave behind. data is compared as a whole vector, so
// the order of its pairs matters as well as their content.
struct ReplyCase {
    const char* name;
    std::string text;
    bool ok;
    int code;
    std::string msg;
    Pairs data;              // in byte order of the names
    // Cases without a "time" member expect 0 here.
    int64_t serverTime = 0;  // the reply's "time"
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class ApiResponseParse : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ApiResponseParse, ReadsCodeMessageAndData) {
    const ReplyCase& c = GetParam();
    ApiResponse reply;
    EXPECT_EQ(reply.Parse(c.text), c.ok);
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.msg, c.msg);
    EXPECT_EQ(reply.data.Pairs(), c.data);
    EXPECT_EQ(reply.serverTime, c.serverTime);
}

// Worked cases: "100014x" gives code 100014, 2.9 is cut to 2, true gives 1, and 99999999999 is
// held at 2147483647. A missing msg reads as "__Null", and a null value in data becomes "". Parse
// refuses a reply whose code is missing, an array or an object (code stays -1000), or whose data
// is not an object or holds a nested array or object. In DataNestedArray, "a" is kept but "z"
// after the list is not, so reading stops at the first nested value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiResponseParse,
    ::testing::Values(
        ReplyCase{"Complete",
                  R"({"code":1,"msg":"ok","time":17,"data":{"s":"x","n":5,"t":true,"z":null,)"
                  R"("f":false,"r":1.5,"u":18446744073709551615,"m":-7}})",
                  true,
                  1,
                  "ok",
                  {{"f", "false"},
                   {"m", "-7"},
                   {"n", "5"},
                   {"r", "1.5"},
                   {"s", "x"},
                   {"t", "true"},
                   {"u", "18446744073709551615"},
                   {"z", ""}},
                  17},
        ReplyCase{"StringCodeNoMsg", R"({"code":"1","data":{}})", true, 1, "__Null", {}},
        ReplyCase{
            "CodeLeadingDigits", R"({"code":"100014x","msg":"","data":{}})", true, 100014, "", {}},
        ReplyCase{"CodeBoolean", R"({"code":true,"msg":"s","data":{}})", true, 1, "s", {}},
        ReplyCase{"CodeRealCut", R"({"code":2.9,"msg":"s","data":{}})", true, 2, "s", {}},
        ReplyCase{"CodeNull", R"({"code":null,"data":{}})", true, 0, "__Null", {}},
        ReplyCase{"CodeHuge", R"({"code":99999999999,"data":{}})", true, 2147483647, "__Null", {}},
        ReplyCase{"MsgNumber", R"({"code":1,"msg":12,"data":{}})", true, 1, "12", {}},
        ReplyCase{"Utf8Kept",
                  "{\"code\":1,\"msg\":\"\xE7\xAD\x89\",\"data\":{\"u\":\"\\u4e2d\"}}",
                  true,
                  1,
                  "\xE7\xAD\x89",
                  {{"u", "\xE4\xB8\xAD"}}},
        // Failures: code and msg stay as far as they were read.
        ReplyCase{"NoData", R"({"code":0,"msg":"bad"})", false, 0, "bad", {}},
        ReplyCase{"NoCode", R"({"msg":"x","data":{}})", false, -1000, "", {}},
        ReplyCase{"CodeArray", R"({"code":[1],"data":{}})", false, -1000, "", {}},
        ReplyCase{"CodeObject", R"({"code":{},"data":{}})", false, -1000, "", {}},
        ReplyCase{"MsgObject", R"({"code":1,"msg":{},"data":{}})", false, 1, "__Null", {}},
        ReplyCase{"DataEmptyArray", R"({"code":1,"data":[]})", false, 1, "__Null", {}},
        ReplyCase{"DataString", R"({"code":1,"data":"x"})", false, 1, "__Null", {}},
        ReplyCase{"DataNull", R"({"code":1,"data":null})", false, 1, "__Null", {}},
        ReplyCase{"DataNestedArray",
                  R"({"code":1,"data":{"a":"1","list":[{"id":"2"}],"z":"3"}})",
                  false,
                  1,
                  "__Null",
                  {{"a", "1"}}},
        ReplyCase{
            "DataNestedObject", R"({"code":1,"data":{"b":{},"c":"1"}})", false, 1, "__Null", {}},
        ReplyCase{"NotAnObject", R"([{"code":1,"data":{}}])", false, -1000, "", {}},
        ReplyCase{"Scalar", "1", false, -1000, "", {}},
        ReplyCase{"Truncated", R"({"code":1,"data":{"a":)", false, -1000, "", {}},
        ReplyCase{"Html", "<html>502 Bad Gateway</html>", false, -1000, "", {}},
        ReplyCase{"Empty", "", false, -1000, "", {}},
        ReplyCase{
            "TooDeep", std::string(5000, '[') + std::string(5000, ']'), false, -1000, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "12abc" reads as 12, " -42" as -42 and "30.00" as 30. "abc" and true read as 0 but still return
// true. "9223372036854775808", one past INT64_MAX, is held at INT64_MAX for GetInt64 and at
// 2147483647 for GetInt, as is 1700000000123 for GetInt.
TEST(ApiResponse, GettersConvertByLeadingDigits) {
    ApiResponse reply;
    ASSERT_TRUE(reply.Parse(
        R"({"code":1,"data":{"a":"12abc","b":"abc","c":" -42","d":"9223372036854775808",)"
        R"("e":"30.00","f":true,"g":1700000000123}})"));
    struct IntCase {
        const char* key;
        int asInt;
        int64_t asInt64;
        float asFloat;
    };
    const IntCase cases[] = {
        {"a", 12, 12, 12.0f},
        {"b", 0, 0, 0.0f},
        {"c", -42, -42, -42.0f},
        {"d", 2147483647, INT64_MAX, 9.223372e18f},
        {"e", 30, 30, 30.0f},
        {"f", 0, 0, 0.0f},
        {"g", 2147483647, 1700000000123, 1.7e12f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Preset to -1, so a getter that returns true without writing its output fails the
        // comparison.
        int i = -1;
        int64_t l = -1;
        float f = -1;
        EXPECT_TRUE(reply.GetInt(c.key, i));
        EXPECT_TRUE(reply.GetInt64(c.key, l));
        EXPECT_TRUE(reply.GetFloat(c.key, f));
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(l, c.asInt64);
        EXPECT_FLOAT_EQ(f, c.asFloat);
    }
    // Preset values show that a missing key returns false and leaves every output as it was.
    int i = 7;
    int64_t l = 7;
    float f = 7;
    std::string s = "kept";
    EXPECT_FALSE(reply.GetInt("missing", i));
    EXPECT_FALSE(reply.GetInt64("missing", l));
    EXPECT_FALSE(reply.GetFloat("missing", f));
    EXPECT_FALSE(reply.GetString("missing", s));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(s, "kept");
}

TEST(ApiResponse, ParseReplacesEarlierDataAndClearEmptiesIt) {
    ApiResponse reply;
    ASSERT_TRUE(reply.Parse(R"({"code":1,"msg":"m","data":{"old":"1"}})"));
    ASSERT_TRUE(reply.Parse(R"({"code":2,"data":{"new":"2"}})"));
    EXPECT_EQ(reply.data.Pairs(), (Pairs{{"new", "2"}}));
    // The second reply has no msg, and msg reads "__Null" rather than the earlier "m", so Parse
    // resets it. Clear then sets it to "", not "__Null".
    EXPECT_EQ(reply.msg, "__Null");
    reply.Clear();
    EXPECT_TRUE(reply.data.Pairs().empty());
    EXPECT_EQ(reply.msg, "");
}

}  // namespace
