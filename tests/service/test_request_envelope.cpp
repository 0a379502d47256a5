/*
 * Checks the request-envelope helpers: a fresh 32-character echo string, timestamps on two epochs,
 * the three-field envelope, and encryption of JSON parameters both against fixed known answers and
 * with a random IV. Known-answer cases feed a key, a hex IV and JSON to EncryptParamsWith and
 * compare the lowercase hex it writes. The last test posts an enveloped, encrypted call to the
 * local service and reads back what its checker decrypted and recorded.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "api_response.h"
#include "curl_http_client.h"
#include "local_service.h"
#include "param_list.h"
#include "request_envelope.h"

namespace {

// An empty string passes, so each caller also checks the size; upper-case digits fail.
bool IsLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsDecimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads 32 hex characters two at a time into 16 bytes; the text must hold at least 32 characters,
// and a pair sscanf cannot read leaves that byte 0 because byte starts at 0.
std::array<uint8_t, 16> Iv(const char* hex) {
    std::array<uint8_t, 16> iv{};
    for (size_t i = 0; i < iv.size(); ++i) {
        unsigned byte = 0;
        std::sscanf(hex + 2 * i, "%2x", &byte);
        iv[i] = static_cast<uint8_t>(byte);
    }
    return iv;
}

TEST(RequestEnvelope, EchoStrIsFreshLowerHex) {
    std::string first = MakeEchoStr();
    std::string second = MakeEchoStr();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(second.size(), 32u);
    EXPECT_TRUE(IsLowerHex(first)) << first;
    EXPECT_TRUE(IsLowerHex(second)) << second;
    EXPECT_NE(first, second);
}

TEST(RequestEnvelope, TimestampsUseTheirEpochs) {
    std::string utc = EnvelopeTimestamp(false);
    std::string local = EnvelopeTimestamp(true);
    ASSERT_TRUE(IsDecimal(utc)) << utc;
    ASSERT_TRUE(IsDecimal(local)) << local;
    // Seconds since 1970 against the C clock; seconds since 1601 in local
    // time lie within a time-zone offset of the same moment.
    long long now = static_cast<long long>(std::time(nullptr));
    long long since1970 = std::stoll(utc);
    long long since1601 = std::stoll(local);
    // The UTC value may differ from the C clock by at most an hour.
    EXPECT_LE(std::llabs(since1970 - now), 3600);
    // Seconds between the 1601 and 1970 epochs; adding it puts the UTC value on the 1601 scale.
    const long long kEpochGap = 11644473600LL;
    // Fifteen hours is wider than any time-zone offset between the local value and the shifted UTC
    // one.
    EXPECT_LE(std::llabs(since1601 - (since1970 + kEpochGap)), 15 * 3600);
}

TEST(RequestEnvelope, EnvelopeHoldsTheThreeFields) {
    ParamList envelope = MakeEnvelope("0123456789abcdef0123456789abcdef", false);
    // Exactly three pairs; the params pair is added by callers, as the service test below does.
    ASSERT_EQ(envelope.Pairs().size(), 3u);
    std::string value;
    ASSERT_TRUE(envelope.Find("drivercode", value));
    EXPECT_EQ(value, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(envelope.Find("echostr", value));
    EXPECT_TRUE(IsLowerHex(value) && value.size() == 32) << value;
    ASSERT_TRUE(envelope.Find("timestamp", value));
    EXPECT_TRUE(IsDecimal(value)) << value;
}

struct KnownAnswer {
    const char* name;
    const char* key;
    const char* iv;
    std::string json;
    const char* hex;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const KnownAnswer& c, std::ostream* os) { *os << c.name; }
};

class EncryptParamsKnown : public ::testing::TestWithParam<KnownAnswer> {};

// Expected values from the local service's own implementation:
//   python3 -m localservice.crypto encrypt --key KEY --iv IV --json JSON
TEST_P(EncryptParamsKnown, MatchesTheServiceTool) {
    const KnownAnswer& c = GetParam();
    std::string out;
    ASSERT_TRUE(EncryptParamsWith(c.json, c.key, Iv(c.iv), out));
    // Worked from the length check: the 15-byte {"k":"0123456"} fits one block, 2 * (16 + 16) = 64
    // hex characters; the 16-byte {"k":"01234567"} gains a whole padding block, 2 * (16 + 32) =
    // 96.
    EXPECT_EQ(out, c.hex);
    // Output length for L bytes of text: 2 * (16 + 16 * (L / 16 + 1)).
    EXPECT_EQ(out.size(), 2 * (16 + 16 * (c.json.size() / 16 + 1)));
}

const char kKey[] = "0123456789abcdef";
const char kIv[] = "00112233445566778899aabbccddeeff";

// The name field names each instantiated test, as PrintTo names its parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptParamsKnown,
    ::testing::Values(
        KnownAnswer{"Empty", kKey, kIv, "",
                    "920a563ac1140434b695ba5200112233445566778899aabbccddeeffda6b01d3"},
        KnownAnswer{"Short", kKey, kIv, R"({"a":"b"})",
                    "92714ba5091223ca81fa13d500112233445566778899aabbccddeeffdf422be6"},
        KnownAnswer{"OneByteOfPadding", kKey, kIv, R"({"k":"0123456"})",
                    "719894d0036bbf25a200112233445566778899aabbccddeeff4bbdde8dac60f7"},
        KnownAnswer{"WholePaddingBlock", kKey, kIv, R"({"k":"01234567"})",
                    "6c2669b300112233445566778899aabbccddeeff655269e411dcc468d5ba12c897ce71ba"
                    "1d8febc8921926628bebcc36"},
        KnownAnswer{"TwoBlocks", kKey, kIv, R"({"page":"1","pagesize":"6"})",
                    "50cd8bc3028900112233445566778899aabbccddeeffec478b7a6d54e7997770eba6d58f"
                    "5135b43ade183067598e281c"},
        KnownAnswer{"Utf8OtherKey", "Zk3!pQ9#xW2$mN7&", "ffeeddccbbaa99887766554433221100",
                    "{\"n\":\"\xE4\xB8\xAD\xE6\x96\x87\"}",
                    "d84537b94541e3ffeeddccbbaa9988776655443322110083085f54ccb15610d6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestEnvelope, KeyOfWrongLengthIsRefused) {
    std::string out = "stale";
    // out starts non-empty so the test also shows that a refused key clears it.
    EXPECT_FALSE(EncryptParamsWith("{}", "short", Iv(kIv), out));
    EXPECT_TRUE(out.empty());
}

TEST(RequestEnvelope, RandomIvMakesEachOutputDifferent) {
    std::string first;
    std::string second;
    ASSERT_TRUE(EncryptParams(R"({"page":"1"})", first));
    ASSERT_TRUE(EncryptParams(R"({"page":"1"})", second));
    EXPECT_NE(first, second);
    // The 12-byte JSON needs one block: 2 * (16 + 16) = 64 hex characters.
    ASSERT_EQ(first.size(), 64u);
    EXPECT_TRUE(IsLowerHex(first)) << first;
}

// The service's checker decrypts what EncryptParams made under the
// deployment's key and accepts the enveloped call as a whole.
class EnvelopeWithService : public testsupport::LocalServiceTest {};

TEST_F(EnvelopeWithService, ServiceDecryptsTheParameters) {
    const std::string accessToken = Service().IssueAccessToken();
    ASSERT_FALSE(accessToken.empty());

    ParamList params;
    // Added as an integer, page is still recorded as the string "1" once the service has decrypted
    // it.
    params.AddInt64("page", 1);
    params.Add("pagesize", "6");
    std::string encrypted;
    ASSERT_TRUE(EncryptParams(params.ToJson(), encrypted));

    ParamList envelope = MakeEnvelope("00112233445566778899aabbccddeeff", false);
    // The encrypted JSON goes in as a fourth pair, params, beside the three from MakeEnvelope.
    envelope.Add("params", encrypted);

    CCurlHttpClient client;
    ASSERT_TRUE(client.Table().LoadCurlApi(L"libcurl.dll"));
    client.Headers()["access-token"] = accessToken;
    std::string reply;
    ASSERT_EQ(
        client.Post(Service().Base("api") + "/api/v1/user/orders", envelope.ToBody(), reply, 10000),
        200);

    // Exactly one logged call on this path means the post arrived once; an empty failures list
    // means every check of the service passed.
    Json::Value records = Service().Requests("/api/v1/user/orders");
    ASSERT_EQ(records.size(), 1u);
    const Json::Value& record = records[0];
    EXPECT_EQ(record["failures"].size(), 0u) << record["failures"].toStyledString();
    EXPECT_EQ(record["params"]["page"].asString(), "1");
    EXPECT_EQ(record["params"]["pagesize"].asString(), "6");
    ApiResponse response;
    ASSERT_TRUE(response.Parse(reply)) << reply;
    EXPECT_EQ(response.code, 1) << response.msg;
}

}  // namespace
