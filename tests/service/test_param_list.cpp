/*
 * Tests how ParamList turns added key–value pairs into a form body and into JSON. ToBody sorts the
 * pairs by key in byte order, keeping insertion order for equal keys. It leaves out pairs whose
 * value is empty, percent-encodes keys and values, and ends every written pair with '&'. The sort
 * happens in place, so later Pairs and Find calls see the sorted list. ToJson writes a compact
 * object of string members in key order, where a later duplicate key replaces an earlier one and
 * empty values are kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "param_list.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Adds the pairs in the given order through Add, which takes the key as a C string. The order
// matters because the stable sort keeps it among equal keys.
ParamList ListOf(const Pairs& pairs) {
    ParamList list;
    for (const auto& [key, value] : pairs) list.Add(key.c_str(), value);
    return list;
}

// One ToBody case: pairs are added in the order listed and body is the exact expected output. The
// name serves both as the test-name suffix and as the printed parameter.
struct BodyCase {
    const char* name;
    Pairs pairs;
    std::string body;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

class ParamListBody : public ::testing::TestWithParam<BodyCase> {};

// Each case checks the whole body string, so the order, the encoding and the trailing '&' are all
// compared at once.
TEST_P(ParamListBody, SortsEncodesAndJoins) {
    ParamList list = ListOf(GetParam().pairs);
    EXPECT_EQ(list.ToBody(), GetParam().body);
}

// The name generator uses each case's name, so names must stay unique and be valid identifiers.
// When no pair is written the body is empty, not "&". The Separators case shows that '&', '=', '+'
// and space become %26, %3D, %2B and %20, with space never written as '+'. The escapes use capital
// hex digits, and only letters, digits and "-_.~" pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamListBody,
    ::testing::Values(
        BodyCase{"Empty", {}, ""}, BodyCase{"OnlyEmptyValues", {{"a", ""}, {"b", ""}}, ""},
        // Capitals sort before small letters; the empty value is left out.
        BodyCase{"ByteOrder", {{"b", "2"}, {"a", "1"}, {"a", ""}, {"B", "3"}}, "B=3&a=1&b=2&"},
        BodyCase{"PrefixFirst", {{"ab", "2"}, {"a", "1"}}, "a=1&ab=2&"},
        // Equal keys keep their insertion order; values take no part.
        BodyCase{"Stable", {{"k", "z"}, {"a", "0"}, {"k", "a"}, {"k", "m"}}, "a=0&k=z&k=a&k=m&"},
        // Bytes above 0x7F sort after every ASCII key.
        BodyCase{"HighBytesLast", {{"\xC3\xA9", "1"}, {"z", "2"}}, "z=2&%C3%A9=1&"},
        BodyCase{"Separators", {{"q", "a&b=c+d e"}}, "q=a%26b%3Dc%2Bd%20e&"},
        BodyCase{"Unreserved", {{"v", "AZaz09-_.~"}}, "v=AZaz09-_.~&"},
        BodyCase{"KeyEncoded", {{"a b", "1"}}, "a%20b=1&"},
        BodyCase{"ChineseUtf8", {{"name", "\xE6\x96\x87\xE6\xA1\xA3"}}, "name=%E6%96%87%E6%A1%A3&"},
        BodyCase{"ChineseGbk", {{"name", "\xCE\xC4\xB5\xB5"}}, "name=%CE%C4%B5%B5&"}),
    [](const auto& info) { return std::string(info.param.name); });

// ToBody reorders the list itself. After the call, Pairs returns the sorted pairs and Find returns
// the first "k" in that order. Find compares keys case-sensitively, finds nothing for an empty
// key, and leaves the output value as it was when it misses.
TEST(ParamList, SortingChangesTheListForLaterReads) {
    ParamList list = ListOf({{"k", "first"}, {"b", "x"}, {"k", "second"}});
    list.ToBody();
    EXPECT_EQ(list.Pairs(), (Pairs{{"b", "x"}, {"k", "first"}, {"k", "second"}}));
    std::string value = "untouched";
    EXPECT_TRUE(list.Find("k", value));
    EXPECT_EQ(value, "first");
    EXPECT_FALSE(list.Find("K", value));
    EXPECT_FALSE(list.Find("", value));
    EXPECT_EQ(value, "first");
}

// INT64_MIN has no positive counterpart in int64_t, yet its full magnitude is written with a
// leading minus sign.
TEST(ParamList, Int64IsWrittenInDecimal) {
    ParamList list;
    list.AddInt64("t", -5);
    list.AddInt64("big", INT64_MIN);
    std::string value;
    ASSERT_TRUE(list.Find("t", value));
    EXPECT_EQ(value, "-5");
    ASSERT_TRUE(list.Find("big", value));
    EXPECT_EQ(value, "-9223372036854775808");
}

// One ToJson case, with the same role for name as in BodyCase; json is the exact compact text
// expected.
struct JsonCase {
    const char* name;
    Pairs pairs;
    std::string json;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }
};

class ParamListJson : public ::testing::TestWithParam<JsonCase> {};

// A fresh list is built for each case, and the whole output is compared as a string.
TEST_P(ParamListJson, WritesCompactStringMembers) {
    EXPECT_EQ(ListOf(GetParam().pairs).ToJson(), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamListJson,
    ::testing::Values(JsonCase{"Empty", {}, ""},
                      JsonCase{"LaterReplaces", {{"n", "1"}, {"n", "2"}}, R"({"n":"2"})"},
                      // Members in byte order, empty values kept, numbers as text.
                      JsonCase{"Ordered",
                               {{"pagesize", "6"}, {"page", "1"}, {"e", ""}},
                               R"({"e":"","page":"1","pagesize":"6"})"},
                      JsonCase{"Escapes", {{"q", "a\"b\\c\n"}}, R"({"q":"a\"b\\c\n"})"},
                      // UTF-8 passes through unescaped.
                      JsonCase{"Utf8", {{"t", "\xE4\xB8\xAD"}}, "{\"t\":\"\xE4\xB8\xAD\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
