// The payment, order and package calls against the local service: what each
// reads from its reply, what it stores in the user object, and that a reply
// it refuses leaves the user object untouched.
#include <gtest/gtest.h>

#include <json/json.h>
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local_service.h"
#include "network_interface.h"
#include "network_protocol.h"
#include "result_codes.h"
#include "text_convert.h"

using namespace QVRS;

namespace {

// An unpaid order the service knows.
const std::string kKnownOrder = "KD202612100003";

using Operation = int (CNetworkInterface::*)(std::shared_ptr<IUser>);

// A user whose account inputs are fields and which records every write, so
// a test can tell what a call stored and that a failed call stored nothing.
class RecordingUser : public CUser {
public:
    // Returned by GetOrderSn. It defaults to an order the service knows, so requests built from it
    // are accepted.
    std::string orderSn = kKnownOrder;
    // While empty, GetSelectedUsable reports no selection. MakeUser fills it, and the bind test
    // edits its auth_time and auth_driver before calling.
    std::optional<OrderRecord> selected;

    // Incremented by every overridden setter. MakeUser sets it back to 0 after its own setup
    // writes, so a test sees only the writes of the call under test.
    int writes = 0;
    // The last value passed to SetPermission; it stays empty until the first call.
    std::optional<int> permission;
    // These three lists copy each record handed over, in call order. Tests read them directly,
    // while CUser still keeps its own state.
    std::vector<OrderRecord> orders;
    std::vector<OrderRecord> usables;
    std::vector<PackageDriverRecord> drivers;

    std::string GetOrderSn() override { return orderSn; }
    // A fixed package pair, so every request that reads it carries the same values.
    PayPackage GetPayPackage() override { return {3, 1}; }
    bool GetSelectedUsable(OrderRecord& out) override {
        if (!selected) return false;
        out = *selected;
        return true;
    }

    // Each override counts and records the write, then forwards to CUser. Forwarding keeps the
    // base-class state that later calls and getters such as GetPayQrcode read.
    void SetPermission(int value) override {
        ++writes;
        permission = value;
        CUser::SetPermission(value);
    }
    // The return value from CUser is passed through unchanged.
    int AddOrder(const OrderRecord& order) override {
        ++writes;
        orders.push_back(order);
        return CUser::AddOrder(order);
    }
    int AddUsable(const OrderRecord& order) override {
        ++writes;
        usables.push_back(order);
        return CUser::AddUsable(order);
    }
    bool AddPackageDriver(const PackageDriverRecord& record) override {
        ++writes;
        drivers.push_back(record);
        return CUser::AddPackageDriver(record);
    }
    void SetPayQrcode(const PayQrcodeRecord& record) override {
        ++writes;
        CUser::SetPayQrcode(record);
    }
    bool SetOrdersnQrcode(const PayQrcodeRecord& record, int paytype) override {
        ++writes;
        return CUser::SetOrdersnQrcode(record, paytype);
    }
    void SetUserRecord(const UserRecord& record) override {
        ++writes;
        CUser::SetUserRecord(record);
    }
    void SetServerTime(const ServerTime& time) override {
        ++writes;
        CUser::SetServerTime(time);
    }
};

// Parses with jsoncpp. A failed parse records a non-fatal failure that shows the text, and the
// test goes on with whatever the reader left in the value.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Seconds since the epoch from std::time. It brackets values that the call under test takes from
// the clock.
int64_t Now1970() { return static_cast<int64_t>(std::time(nullptr)); }

class PaymentCallsTest : public testsupport::LocalServiceTest {
protected:
    // If the base setup fails fatally, this returns before building calls_. gtest then skips the
    // test body.
    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        settings_ = GetDeploySettings();
        // The three hosts point at the local service's bases, converted from UTF-8 to the wide
        // strings the settings hold.
        settings_.apiHost = win32::FromUtf8(Service().Base("api"));
        settings_.pagesHost = win32::FromUtf8(Service().Base("pages"));
        settings_.catalogueHost = win32::FromUtf8(Service().Base("catalogue"));
        // Cleared so no certificate file is passed to the network layer.
        settings_.caFile.clear();
        calls_ = std::make_unique<CNetworkInterface>(settings_, L"libcurl.dll");
    }

    // A logged-in user with a live payment code for the known order and a
    // selected usable package; its write count starts at 0.
    std::shared_ptr<RecordingUser> MakeUser() {
        // The setup below goes through the counting setters and so raises writes, which is why the
        // count is reset before returning.
        auto user = std::make_shared<RecordingUser>();
        UserRecord record;
        record.nickname = "nick";
        // A token the service itself issued, so calls that need a login are accepted.
        record.access_token = Service().IssueAccessToken();
        user->SetUserRecord(record);
        PayQrcodeRecord pay;
        pay.ordersn = kKnownOrder;
        // Expires 600 seconds after the local clock, so a poll's expiry check does not stop it
        // before the request.
        pay.expire = GetLocalTimeSeconds() + 600;
        user->SetPayQrcode(pay);
        // The same code is stored for the order-number flow with payment type 0, so polls of that
        // flow find it too.
        user->SetOrdersnQrcode(pay, 0);
        OrderRecord usable;
        usable.id = 101;
        usable.auth_driver = 1;
        usable.auth_time = 30;
        usable.selected = true;
        user->selected = usable;
        user->writes = 0;
        return user;
    }

    // Calls the member-function pointer on calls_; the shared pointer converts to the IUser
    // pointer the operation takes.
    int Run(Operation operation, const std::shared_ptr<RecordingUser>& user) {
        return ((*calls_).*operation)(user);
    }

    // Replaces the next reply at `path` with `body`.
    void ScriptReply(const std::string& path, const Json::Value& body) {
        // The script names the path and the whole reply body. The service uses it for the next
        // request to that path only.
        Json::Value script;
        script["path"] = path;
        script["body"] = body;
        // An assertion failure here ends only this helper, not the calling test.
        ASSERT_TRUE(Service().Script(script));
    }

    // Clears the service's scripts, settings and request records. Tests that configure states or
    // count requests need this so earlier cases cannot leak in.
    void Reset() { ASSERT_TRUE(Service().Control("POST", "/reset")["ok"].asBool()); }

    void Configure(const char* text) {
        // Only checks that the service answered with something; the settings themselves are not
        // read back.
        ASSERT_FALSE(Service().Control("POST", "/config", ParseJson(text)).isNull());
    }

    // The last reply the service sent at a path.
    Json::Value LastReply(const std::string& path) {
        // With no records it returns a null value, whose members read as empty strings and zeros.
        Json::Value records = Service().Requests(path);
        return records.empty() ? Json::Value() : records[records.size() - 1]["reply"];
    }

    DeploySettings settings_;
    std::unique_ptr<CNetworkInterface> calls_;
};

// --- Required keys of the payment-code and permission replies ---------------

// Each call's complete reply is accepted; without any one required key, with
// a required text empty, with a list member, or with a refusing service code
// it is not, and the user object stays as it was.
TEST_F(PaymentCallsTest, RepliesLackingRequiredKeysStoreNothing) {
    // required lists keys whose removal alone must make the reply unreadable. nonEmpty lists keys
    // for which an empty string is refused.
    struct Call {
        const char* name;
        Operation operation;
        const char* path;
        const char* data;  // a complete reply's data
        std::vector<const char*> required;
        std::vector<const char*> nonEmpty;
    };
    const std::vector<Call> calls = {
        {"pay qrcode",
         &CNetworkInterface::RequestPayQrcode,
         "/api/v1/pay/qrcode",
         R"({"ordersn":"KD1","url":"http://q/1.png","expire":"1","isSpecial":"0",
             "price":"30.00","auth_driver":"1","auth_time":"30"})",
         {"ordersn", "url", "expire", "isSpecial", "price", "auth_driver", "auth_time"},
         {"ordersn", "url"}},
        {"ordersn qrcode",
         &CNetworkInterface::RequestOrdersnQrcode,
         "/api/v1/pay/ordersnQrcode",
         R"({"expire":"1","price":"30.00","auth_driver":"1","auth_time":"30",
             "qrcode":"http://q/2.png","paytype":"wechatpay"})",
         {"expire", "price", "auth_driver", "auth_time", "qrcode", "paytype"},
         {"qrcode", "paytype"}},
        {"permission",
         &CNetworkInterface::CheckPermission,
         "/api/v1/user/permission",
         R"({"use_status":"VALID","echostr":"x"})",
         {"use_status", "echostr"},
         {}},
    };
    // For each call, the complete reply is varied one way at a time, and each variant is run
    // against a fresh user.
    for (const Call& call : calls) {
        const Json::Value complete = ParseJson(call.data);
        // Wraps data in the reply envelope. time comes from the local clock, and code defaults to
        // 1, the accepting code.
        auto reply = [&](const Json::Value& data, int code = 1) {
            Json::Value body;
            body["code"] = code;
            body["msg"] = "m";
            body["time"] = Json::Int64(Now1970());
            body["data"] = data;
            return body;
        };
        struct Variant {
            std::string what;
            Json::Value body;
            int result;
        };
        // Only the untouched reply is expected to succeed.
        std::vector<Variant> variants = {{"complete", reply(complete), kResultOk}};
        for (const char* key : call.required) {
            Json::Value data = complete;
            data.removeMember(key);
            variants.push_back({std::string("without ") + key, reply(data), kResultUnreadable});
        }
        for (const char* key : call.nonEmpty) {
            Json::Value data = complete;
            data[key] = "";
            variants.push_back({std::string("empty ") + key, reply(data), kResultUnreadable});
        }
        // A list anywhere among the data members makes the whole reply unreadable, even under a
        // key the call does not use.
        Json::Value listed = complete;
        listed["extra"] = Json::Value(Json::arrayValue);
        variants.push_back({"with a list member", reply(listed), kResultUnreadable});
        // A login-expired code is returned as the call's result rather than mapped to a general
        // failure.
        variants.push_back(
            {"expired login", reply(complete, kResultLoginExpired), kResultLoginExpired});
        // A code of 0 is handed back as the result 0.
        variants.push_back({"refused", reply(complete, 0), 0});
        // data must be an object; a plain string counts as unreadable.
        variants.push_back({"data a text", reply(Json::Value("x")), kResultUnreadable});

        // A success must write exactly once, and every other result must write nothing.
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(call.name) + ": " + v.what);
            ScriptReply(call.path, v.body);
            auto user = MakeUser();
            EXPECT_EQ(Run(call.operation, user), v.result);
            EXPECT_EQ(user->writes, v.result == kResultOk ? 1 : 0);
        }
    }
}

// --- Payment codes -----------------------------------------------------------

TEST_F(PaymentCallsTest, PayQrcodeStoresTheServicesCodeAndClock) {
    // The stored fields are checked against the reply the service actually sent, so the test does
    // not depend on the service's defaults.
    auto user = MakeUser();
    const int64_t before = GetLocalTimeSeconds();
    ASSERT_EQ(Run(&CNetworkInterface::RequestPayQrcode, user), kResultOk);
    const int64_t after = GetLocalTimeSeconds();
    const Json::Value sent = LastReply("/api/v1/pay/qrcode");

    PayQrcodeRecord record;
    user->GetPayQrcode(record);
    EXPECT_EQ(record.ordersn, sent["data"]["ordersn"].asString());
    EXPECT_EQ(record.url, sent["data"]["url"].asString());
    EXPECT_EQ(record.expire, sent["data"]["expire"].asInt64());
    EXPECT_EQ(record.isSpecial, 0);
    EXPECT_FLOAT_EQ(record.price, 30.0f);
    EXPECT_EQ(record.auth_driver, 1);
    EXPECT_EQ(record.auth_time, 30);
    EXPECT_EQ(record.server_time, sent["time"].asInt64());
    // local_time is taken during the call, so it must lie between the clock readings made before
    // and after it.
    EXPECT_GE(record.local_time, before);
    EXPECT_LE(record.local_time, after);
    EXPECT_EQ(user->writes, 1);

    // Odd but readable values, and a reply without the service's clock,
    // which then comes from the local clock on the same scale.
    ScriptReply("/api/v1/pay/qrcode", ParseJson(R"({"code":1,"msg":"ok","data":{
        "ordersn":"KD9","url":"u","expire":"1767139200x","isSpecial":true,"price":"12.5",
        "auth_driver":3,"auth_time":"99999999999"}})"));
    // The scripted reply shows lenient reading. "1767139200x" keeps its leading digits,
    // 1767139200; a boolean isSpecial reads as 0; an auth_time beyond 32 bits survives whole. With
    // no "time" member, server_time falls inside this clock window.
    const int64_t clockBefore = Now1970();
    ASSERT_EQ(Run(&CNetworkInterface::RequestPayQrcode, user), kResultOk);
    user->GetPayQrcode(record);
    EXPECT_EQ(record.expire, 1767139200);
    EXPECT_EQ(record.isSpecial, 0);
    EXPECT_FLOAT_EQ(record.price, 12.5f);
    EXPECT_EQ(record.auth_driver, 3);
    EXPECT_EQ(record.auth_time, 99999999999);
    EXPECT_GE(record.server_time, clockBefore);
    EXPECT_LE(record.server_time, Now1970());
}

TEST_F(PaymentCallsTest, OrdersnQrcodeKeepsTheSentOrderAndThePaymentType) {
    // paytype is the text the reply carries, and stored is the type saved with the code. Only the
    // exact text "wechatpay" gives 0; any other text, capitals included, gives 1.
    struct Case {
        const char* paytype;  // null: the service's own reply
        int stored;
    };
    const std::vector<Case> cases = {
        {nullptr, 0}, {"wechatpay", 0}, {"alipay", 1}, {"WECHATPAY", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paytype ? c.paytype : "service");
        Json::Value sent;  // the reply the call got
        if (c.paytype) {
            // This reply has no ordersn, and its price "abc" reads as 0. The stored order number
            // must therefore come from the user, that is, from kKnownOrder.
            Json::Value body = ParseJson(R"({"code":1,"msg":"ok","time":1800000000,"data":{
                "expire":"1800000600","price":"abc","auth_driver":"2","auth_time":"365",
                "qrcode":"http://q/3.png"}})");
            body["data"]["paytype"] = c.paytype;
            ScriptReply("/api/v1/pay/ordersnQrcode", body);
            sent = body;
        }
        auto user = MakeUser();
        ASSERT_EQ(Run(&CNetworkInterface::RequestOrdersnQrcode, user), kResultOk);
        // Without a script, the expectations are taken from the reply the service really sent.
        if (!c.paytype) sent = LastReply("/api/v1/pay/ordersnQrcode");
        PayQrcodeRecord record;
        int paytype = -1;
        EXPECT_TRUE(user->GetOrdersnQrcode(record, paytype));
        EXPECT_EQ(paytype, c.stored);
        EXPECT_EQ(record.ordersn, kKnownOrder);
        EXPECT_EQ(record.url, sent["data"]["qrcode"].asString());
        EXPECT_EQ(record.expire, LeadingInt64(sent["data"]["expire"].asString()));
        EXPECT_EQ(record.server_time, sent["time"].asInt64());
        EXPECT_EQ(record.isSpecial, 0);
        // The service's own reply carries auth_driver 1 and price 30, unlike the scripted 2 and
        // "abc".
        EXPECT_EQ(record.auth_driver, c.paytype ? 2 : 1);
        EXPECT_FLOAT_EQ(record.price, c.paytype ? 0.0f : 30.0f);
    }
}

// --- Payment-state polls -------------------------------------------------------

// Each poll walks the service's states for the order whose code the earlier
// request stored, one state per call; the last state repeats.
TEST_F(PaymentCallsTest, PollsMapEveryPaymentState) {
    // statuses configures the states the service returns in turn. results4098 applies to the
    // ReqPayStatusPoll flow and results4099 to the order-number flow. The first case polls once
    // more than it has states, to show that the last state repeats.
    struct Case {
        const char* statuses;
        std::vector<int> results4098;
        std::vector<int> results4099;
    };
    // An unknown or lower-case state, or an empty state, splits the two flows. The first flow
    // reports unreadable, while the order-number flow reports no result.
    const std::vector<Case> cases = {
        {R"(["NOTPAY","UNKNOW","SUCCESS"])",
         {kResultNotPaid, kResultNotPaid, kResultOk, kResultOk},
         {kResultNotPaid, kResultNotPaid, kResultOk, kResultOk}},
        {R"(["NOTPAY","CLOSED"])",
         {kResultNotPaid, kResultClosed},
         {kResultNotPaid, kResultClosed}},
        {R"(["REFUND"])", {kResultRefunded}, {kResultRefunded}},
        {R"(["FAIL"])", {kResultPayFailed}, {kResultPayFailed}},
        {R"(["PAID","SUCCESS"])", {kResultUnreadable, kResultOk}, {kResultNoResult, kResultOk}},
        {R"(["success"])", {kResultUnreadable}, {kResultNoResult}},
        {R"([""])", {kResultUnreadable}, {kResultNoResult}},
    };
    // fetch stores the code whose order the matching poll then asks about, so it must run first.
    struct Poll {
        int request;
        Operation fetch;
        Operation poll;
    };
    const std::vector<Poll> polls = {
        {ReqPayStatusPoll, &CNetworkInterface::RequestPayQrcode, &CNetworkInterface::PollPayStatus},
        {ReqOrdersnPayStatusPoll, &CNetworkInterface::RequestOrdersnQrcode,
         &CNetworkInterface::PollOrdersnPayStatus},
    };
    for (const Case& c : cases) {
        for (const Poll& p : polls) {
            SCOPED_TRACE(std::to_string(p.request) + " " + c.statuses);
            // Reset restarts the configured states from the first for every case and poll flow.
            Reset();
            std::string config = std::string(R"({"pay_statuses":)") + c.statuses + "}";
            Configure(config.c_str());
            auto user = MakeUser();
            ASSERT_EQ(Run(p.fetch, user), kResultOk);
            // Reset after the fetch's own write, so the check below shows that polling stores
            // nothing.
            user->writes = 0;
            const auto& expected = p.request == ReqPayStatusPoll ? c.results4098 : c.results4099;
            std::vector<int> results;
            for (size_t i = 0; i < expected.size(); ++i) results.push_back(Run(p.poll, user));
            EXPECT_EQ(results, expected);
            EXPECT_EQ(user->writes, 0);
        }
    }

    // A reply without a state, and one that refuses.
    struct Scripted {
        const char* body;
        int result4098;
        int result4099;
    };
    // A missing state again splits the flows, a refusing code returns 0 for both, and a state
    // given as a list is unreadable for both.
    const std::vector<Scripted> scripted = {
        {R"({"code":1,"msg":"ok","data":{"ordersn":"x"}})", kResultUnreadable, kResultNoResult},
        {R"({"code":0,"msg":"no","data":{}})", 0, 0},
        {R"({"code":1,"msg":"ok","data":{"pay_status":["SUCCESS"]}})", kResultUnreadable,
         kResultUnreadable},
    };
    for (const Scripted& s : scripted) {
        SCOPED_TRACE(s.body);
        for (const Poll& p : polls) {
            // Both flows ask at the same status path, so one script serves either poll.
            ScriptReply("/api/v1/pay/orderstatus", ParseJson(s.body));
            auto user = MakeUser();
            EXPECT_EQ(Run(p.poll, user),
                      p.request == ReqPayStatusPoll ? s.result4098 : s.result4099);
        }
    }
}

// The expiry test before a poll estimates the service's clock from the
// offset taken when the code arrived, not from the local clock alone.
TEST_F(PaymentCallsTest, PollExpiryFollowsTheServiceClock) {
    // Traced through the code: with serviceAhead 10000 and expireAfter 600, the estimated service
    // time is local+10000, which is past expire at local+600. The poll returns expired and sends
    // nothing. With -10000 and -600, local-10000 is before local-600, so the code is live although
    // already past by the local clock.
    struct Case {
        int64_t serviceAhead;  // the reply's "time" minus the local clock
        int64_t expireAfter;   // "expire" minus the local clock
        int result;
        size_t polls;  // requests that reached the status address
    };
    const std::vector<Case> cases = {
        {0, 600, kResultNotPaid, 1},
        {10000, 600, kResultQrExpired, 0},
        {-10000, -600, kResultNotPaid, 1},
        {0, -5, kResultQrExpired, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serviceAhead) + " " + std::to_string(c.expireAfter));
        // Reset so the request count for the status path starts at zero.
        Reset();
        const int64_t now = Now1970();
        // ordersn, expire and time are filled in below, relative to a single clock reading, so the
        // offsets are exact.
        Json::Value body = ParseJson(R"({"code":1,"msg":"ok","data":{"url":"u","isSpecial":"0",
            "price":"1","auth_driver":"0","auth_time":"1"}})");
        body["time"] = Json::Int64(now + c.serviceAhead);
        body["data"]["ordersn"] = kKnownOrder;
        body["data"]["expire"] = std::to_string(now + c.expireAfter);
        ScriptReply("/api/v1/pay/qrcode", body);
        auto user = MakeUser();
        ASSERT_EQ(Run(&CNetworkInterface::RequestPayQrcode, user), kResultOk);
        EXPECT_EQ(Run(&CNetworkInterface::PollPayStatus, user), c.result);
        // A count of 0 shows that the expiry check ended the call before any request went out.
        EXPECT_EQ(Service().Requests("/api/v1/pay/orderstatus").size(), c.polls);
    }
}

// --- Permission ----------------------------------------------------------------

TEST_F(PaymentCallsTest, PermissionOnlyForAValidEchoOfTheSentNonce) {
    // The call itself succeeds in every case. The outcome is the stored permission, which is 1
    // only for exactly "VALID" together with an echo of the nonce the call sent.
    struct Case {
        const char* useStatus;  // the service's setting
        const char* echostr;    // null: the service echoes the sent nonce
        int permission;
    };
    const std::vector<Case> cases = {
        {"VALID", nullptr, 1}, {"EXPIRED", nullptr, 0},
        {"valid", nullptr, 0}, {"VALID", "0123456789abcdef0123456789abcdef", 0},
        {"VALID", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.useStatus) + " " + (c.echostr ? c.echostr : "echo"));
        Reset();
        // The configured status is what the service answers with when it echoes the nonce itself.
        std::string config = std::string(R"({"permission":")") + c.useStatus + "\"}";
        Configure(config.c_str());
        // A scripted reply carries a fixed echo instead of the sent nonce, and the test expects
        // the call to refuse it.
        if (c.echostr) {
            Json::Value body = ParseJson(R"({"code":1,"msg":"ok","data":{}})");
            body["data"]["use_status"] = c.useStatus;
            body["data"]["echostr"] = c.echostr;
            ScriptReply("/api/v1/user/permission", body);
        }
        auto user = MakeUser();
        // The user is seeded with the opposite value, so the check shows the call wrote the
        // expected one. writes is then reset, so only that write counts.
        user->SetPermission(1 - c.permission);
        user->writes = 0;
        EXPECT_EQ(Run(&CNetworkInterface::CheckPermission, user), kResultOk);
        EXPECT_EQ(user->permission, c.permission);
        EXPECT_EQ(user->writes, 1);
    }
}

// --- Order lists -----------------------------------------------------------------

ApiResponse Reply(const char* data) {
    // Wraps the data text in an accepting envelope and parses it the way a network reply would be
    // parsed.
    ApiResponse reply;
    const std::string text = std::string(R"({"code":1,"msg":"ok","data":)") + data + "}";
    EXPECT_TRUE(reply.Parse(text)) << text;
    return reply;
}

TEST(ParseOrdersTest, ReadsUpToPagesizeAndStopsAtTheFirstMissingId) {
    struct Case {
        const char* data;
        int result;
        std::vector<std::pair<int, int>> entries;  // id, use_status
    };
    // Reading stops at the first entry whose id is missing, zero or not a number: "0" at index 1,
    // a gap at index 1, or "abc" at index 0, which yields no entries. pagesize caps the count
    // whether it is text or a number. A negative pagesize reads nothing but succeeds. A zero,
    // non-numeric or missing pagesize is unreadable.
    const std::vector<Case> cases = {
        {R"({"pagesize":"3","list[0][id]":"5","list[1][id]":"0","list[2][id]":"7"})",
         kResultOk,
         {{5, 0}}},
        {R"({"pagesize":2,"list[0][id]":1,"list[1][id]":"2","list[2][id]":"3"})",
         kResultOk,
         {{1, 0}, {2, 0}}},
        {R"({"pagesize":"6","list[0][id]":"1","list[2][id]":"3"})", kResultOk, {{1, 0}}},
        {R"({"pagesize":"6","list[0][id]":"abc","list[1][id]":"2"})", kResultOk, {}},
        {R"({"pagesize":"6","list[0][id]":"8x"})", kResultOk, {{8, 0}}},
        {R"({"pagesize":"-2","list[0][id]":"1"})", kResultOk, {}},
        {R"({"pagesize":"0","list[0][id]":"1"})", kResultUnreadable, {{-9, -9}}},
        {R"({"pagesize":"x","list[0][id]":"1"})", kResultUnreadable, {{-9, -9}}},
        {R"({"list[0][id]":"1"})", kResultUnreadable, {{-9, -9}}},
        // The use states; "INVALID" only for an order whose state is 0.
        {R"({"pagesize":"8",
             "list[0][id]":"1","list[0][use_status]":"NOTACTIVE",
             "list[1][id]":"2","list[1][use_status]":"USING",
             "list[2][id]":"3","list[2][use_status]":"EXPIRED",
             "list[3][id]":"4","list[3][use_status]":"INVALID","list[3][order_status]":"0",
             "list[4][id]":"5","list[4][use_status]":"INVALID","list[4][order_status]":2,
             "list[5][id]":"6","list[5][use_status]":"INVALID",
             "list[6][id]":"7","list[6][use_status]":"using","list[6][order_status]":"0",
             "list[7][id]":"8","list[7][order_status]":"0"})",
         kResultOk,
         {{1, 0}, {2, 1}, {3, 2}, {4, -1}, {5, 0}, {6, -1}, {7, 0}, {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // The sentinel entry shows that a failure leaves the vector untouched, while a success
        // replaces its whole contents.
        std::vector<OrderRecord> entries(1);  // left as it was on failure
        entries[0].id = -9;
        entries[0].use_status = -9;
        EXPECT_EQ(CNetworkInterface::ParseOrders(Reply(c.data), entries), c.result);
        std::vector<std::pair<int, int>> read;
        for (const OrderRecord& e : entries) read.emplace_back(e.id, e.use_status);
        EXPECT_EQ(read, c.entries);
    }

    // Every field of one entry, the numbers read by their leading digits.
    std::vector<OrderRecord> entries;
    // list[1] lies beyond pagesize 1, so only one entry may be read. Values above 32 bits,
    // auth_time and total, must survive whole.
    ASSERT_EQ(CNetworkInterface::ParseOrders(
                  Reply(R"({"pagesize":"1","list[0][id]":"42","list[0][ordersn]":"KD42",
                  "list[0][packageid]":"3","list[0][number]":2,"list[0][use_number]":"1",
                  "list[0][package_name]":"月度会员","list[0][price]":"30.00",
                  "list[0][original_price]":45,"list[0][special_price]":"25",
                  "list[0][discount]":"0.85","list[0][discount2]":0.5,"list[0][auth_driver]":"1",
                  "list[0][auth_time]":"99999999999","list[0][content]":"30天",
                  "list[0][total]":"12345678901","list[0][use_status]":"INVALID",
                  "list[0][order_status]":"0","list[1][id]":"43"})"),
                  entries),
              kResultOk);
    ASSERT_EQ(entries.size(), 1u);
    const OrderRecord& e = entries[0];
    EXPECT_EQ(e.id, 42);
    EXPECT_EQ(e.ordersn, "KD42");
    EXPECT_EQ(e.packageid, 3);
    EXPECT_EQ(e.number, 2);
    EXPECT_EQ(e.use_number, 1);
    EXPECT_EQ(e.package_name, "月度会员");
    EXPECT_EQ(e.price, 30);
    EXPECT_EQ(e.original_price, 45);
    EXPECT_EQ(e.special_price, 25);
    EXPECT_FLOAT_EQ(e.discount, 0.85f);
    EXPECT_FLOAT_EQ(e.discount2, 0.5f);
    EXPECT_EQ(e.auth_driver, 1);
    EXPECT_EQ(e.auth_time, 99999999999);
    EXPECT_EQ(e.content, "30天");
    EXPECT_EQ(e.total, 12345678901);
    EXPECT_EQ(e.use_status, -1);
    EXPECT_EQ(e.order_status, 0);  // qualifies the use state only
    // Parsing never marks an entry as selected.
    EXPECT_FALSE(e.selected);
}

// The orders and usable packages of the service, in list order, and the
// scripted edge cases: an early end is no failure, a missing page size is.
TEST_F(PaymentCallsTest, OrderListsReachTheUserObject) {
    // With the service's default data, the orders are 101, 102 and 103 with use states 1, 0 and
    // -1, and the usable packages are 101 and 102.
    auto user = MakeUser();
    ASSERT_EQ(Run(&CNetworkInterface::RequestOrders, user), kResultOk);
    ASSERT_EQ(Run(&CNetworkInterface::RequestUsable, user), kResultOk);
    std::vector<std::pair<int, int>> orders;
    for (const OrderRecord& o : user->orders) orders.emplace_back(o.id, o.use_status);
    EXPECT_EQ(orders, (std::vector<std::pair<int, int>>{{101, 1}, {102, 0}, {103, -1}}));
    std::vector<int> usables;
    for (const OrderRecord& o : user->usables) usables.push_back(o.id);
    EXPECT_EQ(usables, (std::vector<int>{101, 102}));
    ASSERT_EQ(user->orders.size(), 3u);
    EXPECT_EQ(user->orders[2].ordersn, kKnownOrder);
    EXPECT_EQ(user->orders[1].auth_time, 365);
    EXPECT_EQ(user->orders[1].price, 198);
    EXPECT_FLOAT_EQ(user->orders[1].discount, 0.6f);

    struct Case {
        Operation operation;
        const char* path;
        const char* data;
        int result;
        std::vector<int> ids;
    };
    // An early end still succeeds and hands over only the entries read. A zero or missing pagesize
    // fails and hands over none.
    const std::vector<Case> cases = {
        {&CNetworkInterface::RequestOrders,
         "/api/v1/user/orders",
         R"({"pagesize":"3","list[0][id]":"5","list[1][id]":"0"})",
         kResultOk,
         {5}},
        {&CNetworkInterface::RequestUsable,
         "/api/v1/user/usable",
         R"({"pagesize":"3","list[0][id]":"6","list[1][id]":"7"})",
         kResultOk,
         {6, 7}},
        {&CNetworkInterface::RequestOrders,
         "/api/v1/user/orders",
         R"({"pagesize":"0","list[0][id]":"5"})",
         kResultUnreadable,
         {}},
        {&CNetworkInterface::RequestUsable,
         "/api/v1/user/usable",
         R"({"list[0][id]":"5"})",
         kResultUnreadable,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // The envelope has no time member, which these list calls accept.
        Json::Value body = ParseJson(R"({"code":1,"msg":"ok"})");
        body["data"] = ParseJson(c.data);
        ScriptReply(c.path, body);
        auto fresh = MakeUser();
        EXPECT_EQ(Run(c.operation, fresh), c.result);
        std::vector<int> ids;
        for (const OrderRecord& o : fresh->orders) ids.push_back(o.id);
        for (const OrderRecord& o : fresh->usables) ids.push_back(o.id);
        EXPECT_EQ(ids, c.ids);
        // Each entry handed over is one AddOrder or AddUsable call, so writes equals the number of
        // ids.
        EXPECT_EQ(fresh->writes, static_cast<int>(c.ids.size()));
    }
}

TEST_F(PaymentCallsTest, PackageDriversReachTheUserObject) {
    auto user = MakeUser();
    ASSERT_EQ(Run(&CNetworkInterface::RequestPackageDrivers, user), kResultOk);
    ASSERT_EQ(user->drivers.size(), 2u);
    const PackageDriverRecord& bound = user->drivers[0];
    EXPECT_EQ(bound.ordersn, "KD202612010001");
    EXPECT_EQ(bound.package_name, "月度会员");
    EXPECT_EQ(bound.package_starttime, 1764547200);
    EXPECT_EQ(bound.package_endtime, 1767139200);
    EXPECT_EQ(bound.driver_uuid, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    EXPECT_EQ(bound.status, 2);
    EXPECT_EQ(user->drivers[1].ordersn, "KD202612050002");
    EXPECT_EQ(user->drivers[1].status, 1);

    struct Case {
        const char* data;
        int result;
        std::vector<int> statuses;  // of the entries handed over
    };
    // An empty ordersn ends the list like a missing one, so the first case hands over nothing.
    // EXPIRE, UNBOUND and a missing or lower-case status give 3, 1 and 0. Index 3 has a status but
    // no ordersn, so reading stops there. pagesize 1 caps the list at one entry.
    const std::vector<Case> cases = {
        {R"({"pagesize":"2","list[0][ordersn]":"","list[1][ordersn]":"B"})", kResultOk, {}},
        {R"({"pagesize":"9","list[0][ordersn]":"A","list[0][status]":"EXPIRE",
             "list[1][ordersn]":"B","list[1][status]":"expire",
             "list[2][ordersn]":"C","list[2][status]":"UNBOUND","list[3][status]":"VALID"})",
         kResultOk,
         {3, 0, 1}},
        {R"({"pagesize":"1","list[0][ordersn]":"A","list[1][ordersn]":"B"})", kResultOk, {0}},
        {R"({"list[0][ordersn]":"A"})", kResultUnreadable, {}},
        {R"({"pagesize":"0","list[0][ordersn]":"A"})", kResultUnreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Json::Value body = ParseJson(R"({"code":1,"msg":"ok"})");
        body["data"] = ParseJson(c.data);
        ScriptReply("/api/v1/user/packagedrivers", body);
        auto fresh = MakeUser();
        EXPECT_EQ(Run(&CNetworkInterface::RequestPackageDrivers, fresh), c.result);
        std::vector<int> statuses;
        for (const PackageDriverRecord& d : fresh->drivers) statuses.push_back(d.status);
        EXPECT_EQ(statuses, c.statuses);
        // One AddPackageDriver call per entry handed over.
        EXPECT_EQ(fresh->writes, static_cast<int>(c.statuses.size()));
    }
}

// --- Binding a package -------------------------------------------------------------

TEST_F(PaymentCallsTest, BindDriverStartsThePackageAtTheServicesTime) {
    // The bound package starts at the reply's time and lasts the selected package's auth_time in
    // days. For 30 days, the end is start + 30 × 86400 = start + 2,592,000.
    auto user = MakeUser();
    ASSERT_EQ(Run(&CNetworkInterface::BindDriver, user), kResultOk);
    const int64_t serviceTime = LastReply("/api/v1/user/bindDriver")["time"].asInt64();
    UserRecord record;
    user->GetUserRecord(record);
    EXPECT_EQ(record.package, 101);
    EXPECT_EQ(record.package_starttime, serviceTime);
    EXPECT_EQ(record.package_endtime, serviceTime + 30 * 86400);
    // Only the package fields of the user record change; the nickname and token set by MakeUser
    // remain.
    EXPECT_EQ(record.nickname, "nick");  // the rest of the record is kept
    EXPECT_FALSE(record.access_token.empty());
    ASSERT_EQ(user->orders.size(), 1u);
    EXPECT_EQ(user->orders[0].id, 101);
    // The stored order carries auth_driver one more than the selected package's 1. The two writes
    // are the user record and this order.
    EXPECT_EQ(user->orders[0].auth_driver, 2);
    EXPECT_EQ(user->orders[0].auth_time, 30);
    EXPECT_EQ(user->writes, 2);

    struct Case {
        int64_t authTime;
        int authDriver;
        const char* body;  // the bindDriver reply; null: the service's
        int result;
        int64_t start;
        int64_t end;
        int storedDriver;
    };
    // The second case shows saturation. kMax/2 days times 86400 would overflow, so the end is
    // clamped to kMax. auth_driver at kIntMax stays kIntMax instead of wrapping.
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    const int kIntMax = std::numeric_limits<int>::max();
    const std::vector<Case> cases = {
        {365, 0, R"({"code":1,"msg":"ok","time":1000,"data":{}})", kResultOk, 1000,
         1000 + 365 * 86400, 1},
        {kMax / 2, kIntMax, R"({"code":1,"msg":"ok","time":5000,"data":{}})", kResultOk, 5000,
         kMax, kIntMax},
        {30, 0, R"({"code":0,"msg":"no","time":1000,"data":{}})", 0, 0, 0, 0},
        {30, 0, R"({"code":1,"msg":"ok","time":1000,"data":{"x":[1]}})", kResultUnreadable, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ScriptReply("/api/v1/user/bindDriver", ParseJson(c.body));
        auto fresh = MakeUser();
        // The selection is changed after MakeUser so that writes stays at 0.
        fresh->selected->auth_time = c.authTime;
        fresh->selected->auth_driver = c.authDriver;
        EXPECT_EQ(Run(&CNetworkInterface::BindDriver, fresh), c.result);
        // On failure, the package times read back as 0 because MakeUser's record never set them.
        fresh->GetUserRecord(record);
        EXPECT_EQ(record.package_starttime, c.start);
        EXPECT_EQ(record.package_endtime, c.end);
        if (c.result == kResultOk) {
            ASSERT_EQ(fresh->orders.size(), 1u);
            EXPECT_EQ(fresh->orders[0].auth_driver, c.storedDriver);
        } else {
            // A refused or unreadable bind must leave both the record and the orders unwritten.
            EXPECT_EQ(fresh->writes, 0);
        }
    }
}

}  // namespace
