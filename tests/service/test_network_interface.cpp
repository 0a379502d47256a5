/*
 * Runs each request method of CNetworkInterface against a local recording service and checks the
 * wire format, the checks made before sending, how replies become results, and what each call
 * leaves in the user's queues. NetworkInterfaceTest points every host of the deploy settings at
 * the service's roles, builds a TestUser whose queues and QR records are filled, and dispatches
 * calls by request number through a member-pointer table. Each check reads the service's records
 * after the sequence number taken just before the call, so only that call's traffic is compared.
 * The engine tests run the same calls through CNetworkProtocol and collect results with an
 * observer.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvix/log_util.h"
#include "local_service.h"
#include "network_interface.h"
#include "network_protocol.h"
#include "result_codes.h"
#include "text_convert.h"

using namespace QVRS;

namespace {

using Operation = int (CNetworkInterface::*)(std::shared_ptr<IUser>);

// Built once on first use and shared by every test. EveryRequestSendsItsWireFormat asserts its row
// count equals this table's size, so adding an operation here without a wire-format row fails that
// test.
const std::map<int, Operation>& Operations() {
    static const std::map<int, Operation> operations = {
        {ReqRegister, &CNetworkInterface::Register},
        {ReqVantorLogin, &CNetworkInterface::VantorLogin},
        {ReqWxQrcode, &CNetworkInterface::RequestWxQrcode},
        {ReqAccessTokenLogin, &CNetworkInterface::LoginByAccessToken},
        {ReqResetPasswd, &CNetworkInterface::ResetPasswd},
        {ReqSmsCode, &CNetworkInterface::SendSmsCode},
        {ReqPayQrcode, &CNetworkInterface::RequestPayQrcode},
        {ReqPayOrdersnQrcode, &CNetworkInterface::RequestOrdersnQrcode},
        {ReqPermission, &CNetworkInterface::CheckPermission},
        {ReqUsable, &CNetworkInterface::RequestUsable},
        {ReqBindDriver, &CNetworkInterface::BindDriver},
        {ReqUpgrade, &CNetworkInterface::CheckUpgrade},
        {ReqOrders, &CNetworkInterface::RequestOrders},
        {ReqPackageDrivers, &CNetworkInterface::RequestPackageDrivers},
        {ReqAuthToken, &CNetworkInterface::RequestAuthToken},
        {ReqAuthDownload, &CNetworkInterface::RequestAuthDownload},
        {ReqDownInfo, &CNetworkInterface::RequestDownInfo},
        {ReqDownSuc, &CNetworkInterface::ReportDownSuc},
        {ReqRefreshToken, &CNetworkInterface::UpdateUserToken},
        {ReqWxLoginPoll, &CNetworkInterface::PollWxLogin},
        {ReqPayStatusPoll, &CNetworkInterface::PollPayStatus},
        {ReqOrdersnPayStatusPoll, &CNetworkInterface::PollOrdersnPayStatus},
    };
    return operations;
}

int Call(CNetworkInterface& calls, int request, std::shared_ptr<IUser> user) {
    // at() throws std::out_of_range for a number missing from the table, so a mistyped request
    // fails the test instead of calling anything.
    return (calls.*Operations().at(request))(std::move(user));
}

// "收费" as the main window hands it over (code page 936).
const std::string kPaid936 = "\xCA\xD5\xB7\xD1";
// An existing unpaid order of the service.
const std::string kKnownOrder = "KD202612100003";

// Only the id and the selected flag are set; every other field keeps its default.
OrderRecord Usable(int id) {
    OrderRecord order;
    order.id = id;
    order.selected = true;
    return order;
}

// A user whose account inputs (which the windows set elsewhere) are fields.
class TestUser : public CUser {
public:
    // Plain fields, so a test can change one input, such as clearing orderSn or resetting
    // selected, to trigger one precondition check.
    std::string mobile = "13800000000";
    std::string password = "pw-1";
    std::string valifCode = "123456";
    std::string orderSn = kKnownOrder;
    PayPackage package{1, 2};
    std::optional<OrderRecord> selected = Usable(101);

    std::string GetMobile() override { return mobile; }
    std::string GetPassword() override { return password; }
    std::string GetValifCode() override { return valifCode; }
    std::string GetOrderSn() override { return orderSn; }
    PayPackage GetPayPackage() override { return package; }
    // With no selected order this returns false and leaves out untouched; that is how the
    // kNoSelected setup reaches kResultNothingToActOn.
    bool GetSelectedUsable(OrderRecord& out) override {
        if (!selected) return false;
        out = *selected;
        return true;
    }
};

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // A parse failure yields a null value, so comparing it with a real reply fails the expectation
    // instead of throwing.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return {};
    return value;
}

// Anything that is not an object gives an empty set, so a request without "params" compares equal
// to a row's empty params set.
std::set<std::string> Keys(const Json::Value& object) {
    std::set<std::string> keys;
    if (object.isObject()) {
        for (const auto& name : object.getMemberNames()) keys.insert(name);
    }
    return keys;
}

// The value of a received header, or nothing.
std::optional<std::string> Header(const Json::Value& record, const std::string& name) {
    // Headers are recorded as [name, value] pairs; the recorded name is lower-cased, so `name`
    // must be given in lower case. The first match wins.
    for (const auto& pair : record["headers"]) {
        if (NarrowToLower(pair[0].asString()) == name) return pair[1].asString();
    }
    return std::nullopt;
}

class NetworkInterfaceTest : public testsupport::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // Stops here if the service failed to start, so no settings are read from a half-built
        // base fixture.
        if (HasFatalFailure()) return;
        settings_ = GetDeploySettings();
        // The parameter key must be 16 bytes; ChecksComeInTheCallsOrder swaps in a shorter key to
        // reach kResultNotEncrypted.
        ASSERT_EQ(settings_.paramKey.size(), 16u);
        // Each host becomes a role of the local service, and the CA file is cleared before any
        // call object is built.
        settings_.apiHost = win32::FromUtf8(Service().Base("api"));
        settings_.pagesHost = win32::FromUtf8(Service().Base("pages"));
        settings_.catalogueHost = win32::FromUtf8(Service().Base("catalogue"));
        settings_.caFile.clear();
    }

    // A fresh object reads settings_ as it is at this moment, so a test that edits settings_ first
    // (a bad key, a refused host) affects only the calls it makes next.
    std::unique_ptr<CNetworkInterface> MakeCalls() {
        return std::make_unique<CNetworkInterface>(settings_, L"libcurl.dll");
    }

    // A user logged in with the service, with something in every queue a
    // call reads from.
    std::shared_ptr<TestUser> MakeUser() {
        auto user = std::make_shared<TestUser>();
        // A valid access token, channel and partner token let every call get past its own login
        // checks.
        user->SetAccessToken(Service().IssueAccessToken());
        user->SetChannel("default");
        user->SetVantorToken(Service().IssuePartnerToken("kd-partner-1"));
        // The trailing 0 is passed as given; the query "sign=s1&v=2" is checked later, on the
        // recorded authToken request.
        user->SetAuthTokenUrl(Service().Base("catalogue") + "/index/exe/authToken?sign=s1&v=2", 0);
        // File id 7 is matched later by the stored DownInfo and by the PendingDownload pushed
        // before the authDownload call.
        user->PushDownInfoRequest(DownInfo{0, 0, "", "a.docx", kPaid936, "", 7});
        user->PushDownSuc(DownSucInfo{1, 1, 7, "a.docx"});
        PayQrcodeRecord pay;
        pay.ordersn = kKnownOrder;
        // The pay QR expires 600 seconds from now, so it stays valid for the whole run; the
        // ordersn QR gets the same record.
        pay.expire = GetLocalTimeSeconds() + 600;
        user->SetOrdersnQrcode(pay, 0);
        user->SetPayQrcode(pay);
        WxQrcodeRecord qr;
        qr.expire_seconds = 120;
        // The tick is now and the lifetime is 120 seconds; "unknown-scene" is replaced with the
        // real scene before the login poll in the wire-format test.
        qr.tick = static_cast<int>(GetTickCount());
        qr.scene_str = "unknown-scene";
        user->SetWxQrcode(qr);
        return user;
    }

    // Records after sequence number `since`.
    Json::Value RecordsSince(int since) {
        // The service returns every record with a seq greater than `since`, under "requests".
        return Service().Control("GET", "/requests?since=" + std::to_string(since))["requests"];
    }
    int LastSeq() {
        Json::Value all = RecordsSince(0);
        // 0 when nothing has been recorded yet; it is taken just before a call, so RecordsSince
        // then returns only that call's traffic.
        return all.empty() ? 0 : all[all.size() - 1]["seq"].asInt();
    }
    // data of the last reply at a path.
    Json::Value LastReplyData(const std::string& path) {
        Json::Value records = Service().Requests(path);
        // A path that was never requested gives a null value, whose members read as empty strings.
        return records.empty() ? Json::Value() : records[records.size() - 1]["reply"]["data"];
    }

    DeploySettings settings_;
};

// Every request's wire format, checked by the service's strict record. The
// calls run in this order on one object, so a header that outlived its
// exchange would show in a later row.
TEST_F(NetworkInterfaceTest, EveryRequestSendsItsWireFormat) {
    // Rows that expect 0 skip the result check; every row in this test has a real expected result.
    constexpr int kLater = 0;  // the reply's data are not read yet: no result
    const std::set<std::string> kEnvelope = {"drivercode", "echostr", "timestamp"};
    // Each api request carries the envelope keys; a row adds only its own extra form keys.
    auto with = [&](std::initializer_list<const char*> more) {
        std::set<std::string> keys = kEnvelope;
        for (const char* key : more) keys.insert(key);
        return keys;
    };
    struct Case {
        int request;
        const char* role;
        const char* method;
        const char* path;
        std::set<std::string> form;
        std::set<std::string> params;  // empty: no "params"
        const char* header;            // null: neither header
        bool token;                    // an API token is fetched first and sent
        int serviceCode;               // the service's reply code
        int result;
    };
    // The rows run in this order on one user and one call object. The wx login poll follows the
    // wxqrcode call, the pay status polls follow their QR calls, and authDownload follows
    // downinfo, because each reads data from the earlier reply.
    const std::vector<Case> cases = {
        {1,
         "api",
         "POST",
         "/api/v1/user/register",
         with({"token", "channel", "params"}),
         {"username", "password", "valifcode"},
         nullptr,
         true,
         1,
         kResultOk},
        {2,
         "pages",
         "POST",
         "/user/vantorlogin.html",
         {"_ajax", "channel"},
         {},
         "vantortoken",
         false,
         1,
         kResultOk},
        {3,
         "api",
         "POST",
         "/api/v1/user/wxqrcode",
         with({"token", "channel"}),
         {},
         nullptr,
         true,
         1,
         kResultOk},
        {4097,
         "api",
         "POST",
         "/api/v1/user/wxlogin",
         with({"params"}),
         {"scene_str"},
         nullptr,
         false,
         kResultWaitingForScan,
         kResultWaitingForScan},
        {4,
         "api",
         "POST",
         "/api/v1/user/access_token",
         with({"token", "channel", "params"}),
         {"access_token"},
         "access-token",
         true,
         1,
         kResultOk},
        {5,
         "api",
         "POST",
         "/api/v1/user/resetpasswd",
         with({"token", "channel", "params"}),
         {"username", "password", "valifcode"},
         nullptr,
         true,
         1,
         kResultOk},
        {6,
         "api",
         "POST",
         "/api/v1/smscode",
         with({"token", "channel", "params"}),
         {"mobile", "event"},
         nullptr,
         true,
         1,
         kResultOk},
        {7,
         "api",
         "POST",
         "/api/v1/pay/qrcode",
         with({"token", "channel", "params"}),
         {"packageid", "number"},
         "access-token",
         true,
         1,
         kResultOk},
        {4098,
         "api",
         "POST",
         "/api/v1/pay/orderstatus",
         with({"params"}),
         {"ordersn"},
         "access-token",
         false,
         1,
         kResultNotPaid},
        {8,
         "api",
         "POST",
         "/api/v1/pay/ordersnQrcode",
         with({"token", "channel", "params"}),
         {"ordersn"},
         "access-token",
         true,
         1,
         kResultOk},
        {9,
         "api",
         "POST",
         "/api/v1/user/permission",
         with({"channel"}),
         {},
         "access-token",
         false,
         1,
         kResultOk},
        {10,
         "api",
         "POST",
         "/api/v1/user/usable",
         with({"params"}),
         {"page", "pagesize"},
         "access-token",
         false,
         1,
         kResultOk},
        {11,
         "api",
         "POST",
         "/api/v1/user/bindDriver",
         with({"token", "channel", "params"}),
         {"id"},
         "access-token",
         true,
         1,
         kResultOk},
        {12,
         "pages",
         "POST",
         "/api/v1/upgrade",
         {"bit", "channel"},
         {},
         nullptr,
         false,
         1,
         kResultOk},
        {13,
         "api",
         "POST",
         "/api/v1/user/orders",
         with({"params"}),
         {"page", "pagesize"},
         "access-token",
         false,
         1,
         kResultOk},
        {14,
         "api",
         "POST",
         "/api/v1/user/packagedrivers",
         with({"params"}),
         {"page", "pagesize"},
         "access-token",
         false,
         1,
         kResultOk},
        {17,
         "pages",
         "POST",
         "/user/downinfo.html",
         {"_ajax", "type", "fileid"},
         {},
         "access-token",
         false,
         1,
         kResultHttpOk},
        {16,
         "catalogue",
         "POST",
         "/index/exe/authDownload",
         {"token", "id"},
         {},
         nullptr,
         false,
         1,
         kResultHttpOk},
        {15, "catalogue", "GET", "/index/exe/authToken", {}, {}, nullptr, false, 1, kResultHttpOk},
        {18,
         "pages",
         "POST",
         "/user/downsuc.html",
         {"status", "_ajax", "type", "fileid", "filename"},
         {},
         "access-token",
         false,
         1,
         kResultHttpOk},
        {4099,
         "api",
         "POST",
         "/api/v1/pay/orderstatus",
         with({"params"}),
         {"ordersn"},
         "access-token",
         false,
         1,
         kResultNotPaid},
        {21,
         "pages",
         "POST",
         "/user/accesstoken/refresh",
         {"_ajax"},
         {},
         "access-token",
         false,
         1,
         kResultOk},
    };
    // A new operation without a row, or a row without an operation, changes one count and stops
    // the test here.
    ASSERT_EQ(cases.size(), Operations().size());

    auto user = MakeUser();
    auto calls = MakeCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        // Inputs that only an earlier call of this run can provide.
        if (c.request == ReqWxLoginPoll) {
            WxQrcodeRecord qr;
            user->GetWxQrcode(qr);
            qr.scene_str = LastReplyData("/api/v1/user/wxqrcode")["scene_str"].asString();
            user->SetWxQrcode(qr);
        } else if (c.request == ReqPayStatusPoll) {
            PayQrcodeRecord pay;
            user->GetPayQrcode(pay);
            // The status poll asks about the order number the pay QR reply returned.
            pay.ordersn = LastReplyData("/api/v1/pay/qrcode")["ordersn"].asString();
            user->SetPayQrcode(pay);
        } else if (c.request == ReqAuthDownload) {
            // authDownload sends the down_token from the downinfo reply for file 7.
            user->PushPendingDownload(PendingDownload{
                kPaid936, LastReplyData("/user/downinfo.html")["down_token"].asString(), 7});
        }

        const int since = LastSeq();
        // The token is read before the call, so the header is compared with the token the call
        // started with.
        const std::string access = user->GetAccessToken();
        const int result = Call(*calls, c.request, user);
        if (c.result != kLater) {
            EXPECT_EQ(result, c.result);
        }

        // File fetches that follow a call (the QR image) are not its request.
        Json::Value records(Json::arrayValue);
        int fetches = 0;
        for (const auto& record : RecordsSince(since)) {
            // rfind at position 0 is a starts-with test on "/files/".
            if (record["path"].asString().rfind("/files/", 0) == 0) {
                ++fetches;
            } else {
                records.append(record);
            }
        }
        // Only the wxqrcode call fetches a file, the QR image, which is counted and kept out of
        // the request rows.
        EXPECT_EQ(fetches, c.request == ReqWxQrcode ? 1 : 0);
        // A row with token set produces two records: the token fetch, then the call itself.
        ASSERT_EQ(records.size(), c.token ? 2u : 1u);
        // The call's own request is always the last record.
        const Json::Value& sent = records[records.size() - 1];
        EXPECT_EQ(sent["role"].asString(), c.role);
        EXPECT_EQ(sent["method"].asString(), c.method);
        EXPECT_EQ(sent["path"].asString(), c.path);
        EXPECT_EQ(Keys(sent["form"]), c.form);
        EXPECT_EQ(Keys(sent["params"]), c.params);
        // The service lists each way a request broke its strict record; the list must be empty.
        EXPECT_TRUE(sent["failures"].empty()) << sent["failures"].toStyledString();
        EXPECT_EQ(sent["reply"]["code"].asInt(), c.serviceCode);

        // The call's own header with the user's token; no other header.
        const std::string header = c.header ? c.header : "";
        // Gives the value only for the row's own header. For example, a vantortoken row expects no
        // access-token header, and a row with a null header expects neither header.
        auto expected = [&](const std::string& name, const std::string& value) {
            return header == name ? std::optional<std::string>(value) : std::nullopt;
        };
        EXPECT_EQ(Header(sent, "access-token"), expected("access-token", access));
        EXPECT_EQ(Header(sent, "vantortoken"), expected("vantortoken", user->GetVantorToken()));

        // The fetch carries only the envelope and no access-token header, and the call sends
        // exactly the token the fetch's reply returned.
        if (c.token) {
            // A fresh token, fetched without the call's header, used once.
            const Json::Value& fetch = records[0];
            EXPECT_EQ(fetch["path"].asString(), "/api/v1/token");
            EXPECT_EQ(Keys(fetch["form"]), kEnvelope);
            EXPECT_FALSE(Header(fetch, "access-token").has_value());
            EXPECT_EQ(sent["form"]["token"].asString(), fetch["reply"]["data"]["token"].asString());
        }
        // Every request that sends a channel sends the user's channel.
        if (sent["form"].isMember("channel")) {
            EXPECT_EQ(sent["form"]["channel"].asString(), "default");
        }
    }

    // The values that are not checked by their shape alone.
    EXPECT_EQ(Service().Requests("/user/downinfo.html")[0]["form"]["type"].asString(), "1");
    EXPECT_EQ(Service().Requests("/api/v1/upgrade")[0]["form"]["bit"].asString(), "32");
    EXPECT_EQ(Service().Requests("/index/exe/authToken")[0]["query"].asString(), "sign=s1&v=2");
    const Json::Value pay = Service().Requests("/api/v1/pay/qrcode")[0]["params"];
    // The package {1, 2} of TestUser appears as packageid 1 and number 2.
    EXPECT_EQ(pay["packageid"].asString(), "1");
    EXPECT_EQ(pay["number"].asString(), "2");
    // What the download calls keep: the reply texts unchanged, the allowance
    // with the request's file and price type.
    EXPECT_EQ(ParseJson(user->PopAuthDownloadResult()),
              Service().Requests("/index/exe/authDownload")[0]["reply"]);
    EXPECT_EQ(ParseJson(user->GetAuthToken()),
              Service().Requests("/index/exe/authToken")[0]["reply"]);
    DownInfo info;
    user->GetDownInfo(info);
    const Json::Value allowance = LastReplyData("/user/downinfo.html");
    // The stored allowance takes down_token and can_use_count from the reply, and file id and
    // price type from the queued request.
    EXPECT_EQ(info.down_token, allowance["down_token"].asString());
    EXPECT_EQ(info.can_use_count, allowance["can_use_count"].asInt());
    EXPECT_EQ(info.file_id, 7);
    EXPECT_EQ(info.price_type, kPaid936);
}

// The checks before anything is sent, in each call's order: what the call
// returns and which addresses it reached.
TEST_F(NetworkInterfaceTest, ChecksComeInTheCallsOrder) {
    // Bit flags, combined with | in each row to build one setup.
    enum : unsigned {
        kNoUser = 1,
        kNoAccess = 2,
        kTokenFails = 4,
        kBadKey = 8,
        kNoOrderSn = 16,
        kNoSelected = 32,
        kQrExpired = 64,
        kQueuesEmpty = 128,
    };
    const std::string kToken = "/api/v1/token";
    struct Case {
        int request;
        unsigned setup;
        int result;
        std::vector<std::string> sent;
    };
    // Each row sets up failures at two stages at once, so the result shows which check runs first.
    // For example, row {8, kNoOrderSn | kNoAccess} fetches a token but returns
    // kResultNothingToActOn, which places the order check after the token fetch and before the
    // access-token check.
    const std::vector<Case> cases = {
        {7, kNoUser, kResultNoUser, {}},
        {18, kNoUser, kResultNoUser, {}},
        {4097, kNoUser, kResultNoUser, {}},
        {7, kTokenFails | kNoAccess, kResultNoApiToken, {kToken}},
        {7, kNoAccess, kResultNoAccessToken, {kToken}},
        {4, kNoAccess, kResultNoAccessToken, {kToken}},
        {9, kNoAccess, kResultNoAccessToken, {}},
        {13, kNoAccess | kBadKey, kResultNoAccessToken, {}},
        {8, kTokenFails | kNoOrderSn, kResultNoApiToken, {kToken}},
        {8, kNoOrderSn | kNoAccess, kResultNothingToActOn, {kToken}},
        {11, kNoSelected | kTokenFails, kResultNothingToActOn, {}},
        {11, kTokenFails | kNoAccess, kResultNoApiToken, {kToken}},
        {13, kBadKey, kResultNotEncrypted, {}},
        {6, kBadKey, kResultNotEncrypted, {kToken}},
        {4097, kQrExpired, kResultQrExpired, {}},
        {4098, kQrExpired | kNoAccess, kResultQrExpired, {}},
        {4099, kQrExpired, kResultQrExpired, {}},
        {4098, kNoAccess, kResultNoAccessToken, {}},
        {16, kQueuesEmpty, kResultNothingPending, {}},
        {17, kQueuesEmpty | kNoAccess, kResultNoDownInfoRequest, {}},
        // Sent even without an access token, with the header empty.
        {21, kNoAccess, kResultLoginExpired, {"/user/accesstoken/refresh"}},
        {17, kNoAccess, kResultLoginExpired, {"/user/downinfo.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + " setup " + std::to_string(c.setup));
        // Clears the records and any script, so each row starts from an empty record.
        ASSERT_TRUE(Service().Control("POST", "/reset")["ok"].asBool());
        if (c.setup & kTokenFails) {
            // The script makes the token endpoint answer with status 500.
            Json::Value script;
            script["path"] = "/api/v1/token";
            script["status"] = 500;
            script["count"] = -1;
            ASSERT_TRUE(Service().Script(script));
        }
        auto user = MakeUser();
        // An empty access token is the kNoAccess setup.
        if (c.setup & kNoAccess) user->SetAccessToken("");
        if (c.setup & kNoOrderSn) user->orderSn.clear();
        if (c.setup & kNoSelected) user->selected.reset();
        if (c.setup & kQrExpired) {
            WxQrcodeRecord qr;
            user->GetWxQrcode(qr);
            // 120001 ms ago is one millisecond past the 120-second lifetime that MakeUser set.
            qr.tick = static_cast<int>(GetTickCount() - 120001);
            user->SetWxQrcode(qr);
            PayQrcodeRecord pay;
            user->GetPayQrcode(pay);
            // One second past expiry, for both the pay QR and the ordersn QR.
            pay.expire = GetLocalTimeSeconds() - 1;
            user->SetPayQrcode(pay);
            user->SetOrdersnQrcode(pay, 0);
        }
        if (c.setup & kQueuesEmpty) {
            DownInfo request;
            // Drains every queued allowance request.
            while (user->PopDownInfoRequest(request)) {
            }
        }
        // MakeCalls inside the next statement reads this key. It is restored right after the call,
        // so the following rows build objects with the proper key.
        if (c.setup & kBadKey) settings_.paramKey = "short";
        const int since = LastSeq();
        // kNoUser passes a null user.
        int result = Call(*MakeCalls(), c.request, c.setup & kNoUser ? nullptr : user);
        settings_.paramKey = GetDeploySettings().paramKey;
        EXPECT_EQ(result, c.result);
        std::vector<std::string> sent;
        // Every recorded path counts, token fetches included, so a row's list also shows whether a
        // token was fetched.
        for (const auto& record : RecordsSince(since)) sent.push_back(record["path"].asString());
        EXPECT_EQ(sent, c.sent);
    }
}

// Empty text does not parse, so it gives a null value.
Json::Value Script(const char* text) { return ParseJson(text); }

// HTTP statuses and reply codes as results. An empty script stands for a
// host that refuses the connection.
TEST_F(NetworkInterfaceTest, StatusesAndReplyCodesBecomeResults) {
    struct Case {
        int request;
        const char* script;
        int result;
    };
    // Each row scripts one reply on the call's path. Rows with no status use the service's default
    // status.
    const std::vector<Case> cases = {
        {13, R"({"status":204,"body":""})", kResultHttpOk},
        {13, R"({"location":"http://127.0.0.1:1/moved"})", kResultNoResult},
        {13, R"({"status":404})", kResultHttpClientError},
        {13, R"({"status":503})", kResultHttpServerError},
        {13, "", kResultHttpServerError},
        {13, R"({"body":"<html>busy</html>"})", kResultUnreadable},
        {13, R"({"body":{"code":100014,"msg":"x","data":{}}})", kResultLoginExpired},
        {13, R"({"body":{"code":100014}})", kResultUnreadable},
        {13, R"({"body":{"code":1,"msg":"ok","data":[]}})", kResultUnreadable},
        // Service codes that would read as the program's own results.
        {13, R"({"body":{"code":200,"msg":"x","data":{}}})", kResultUnreadable},
        {13, R"({"body":{"code":-1,"msg":"x","data":{}}})", kResultUnreadable},
        {13, R"({"body":{"code":-1000,"msg":"x","data":{}}})", kResultUnreadable},
        // The download report reads only the code.
        {18, R"({"body":{"code":1}})", kResultHttpOk},
        {18, R"({"body":{"msg":"x"}})", kResultNoResult},
        {18, R"({"body":"not json"})", kResultNoResult},
        {18, R"({"body":{"code":0,"msg":"no"}})", 0},
        {18, R"({"body":{"code":-1000,"msg":"x"}})", kResultUnreadable},
        {18, R"({"status":302,"location":"http://127.0.0.1:1/"})", kResultNoResult},
        {18, R"({"status":404})", kResultHttpClientError},
        {18, "", kResultHttpServerError},
    };
    const std::map<int, std::string> paths = {{13, "/api/v1/user/orders"},
                                              {18, "/user/downsuc.html"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + " " + c.script);
        DeploySettings saved = settings_;
        // An empty script leaves the service alone; both hosts point at port 1 on the loopback
        // address, so the connection is refused.
        if (*c.script) {
            Json::Value script = Script(c.script);
            script["path"] = paths.at(c.request);
            ASSERT_TRUE(Service().Script(script));
        } else {
            settings_.apiHost = settings_.pagesHost = L"http://127.0.0.1:1";
        }
        auto user = MakeUser();
        EXPECT_EQ(Call(*MakeCalls(), c.request, user), c.result);
        // Restores the hosts changed above before the next row.
        settings_ = saved;
    }
}

// The allowance request: a refusal costs the queue one further request; a
// reply that cannot be read is a failure that leaves the rest of the queue
// alone and stores nothing, even when it carries code 1.
TEST_F(NetworkInterfaceTest, AllowanceRepliesAndTheQueue) {
    struct Case {
        const char* body;
        int result;
        // MakeUser queues file 7, and the test adds files 8 and 9.
        int remaining;  // of three queued
        const char* token;
        int userCount;
        std::vector<int> unanswered;  // the file ids the call lost
    };
    // A good reply takes one request (7) and stores the allowance. A refusal with code 0 takes 7
    // and one further request (8). An unreadable reply takes only 7, leaving 2 queued and storing
    // nothing.
    const std::vector<Case> cases = {
        {R"({"code":1,"msg":"ok","data":{"user_count":"5","can_use_count":"-1","down_token":"t"}})",
         kResultHttpOk,
         2,
         "t",
         5,
         {}},
        {R"({"code":0,"msg":"no","data":{}})", 0, 1, "", 0, {7, 8}},
        {R"({"code":1,"msg":"ok","data":{"down_token":"u","user_count":"4","zlist":[1]}})",
         kResultUnreadable,
         2,
         "",
         0,
         {7}},
        {"garbage", kResultUnreadable, 2, "", 0, {7}},
        {R"({"msg":"x"})", kResultNoResult, 2, "", 0, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Json::Value script;
        script["path"] = "/user/downinfo.html";
        script["body"] = c.body;
        // The script stays on this path until the next row replaces it; the body is sent as the
        // given text.
        ASSERT_TRUE(Service().Script(script));
        auto user = MakeUser();
        user->PushDownInfoRequest(DownInfo{0, 0, "", "b.docx", "free", "", 8});
        user->PushDownInfoRequest(DownInfo{0, 0, "", "c.docx", "free", "", 9});
        EXPECT_EQ(Call(*MakeCalls(), ReqDownInfo, user), c.result);
        EXPECT_EQ(user->TakeUnansweredDownloads(), c.unanswered);
        // Taking the unanswered ids empties the list, so a second take is empty.
        EXPECT_TRUE(user->TakeUnansweredDownloads().empty());
        int remaining = 0;
        DownInfo left;
        while (user->PopDownInfoRequest(left)) ++remaining;
        EXPECT_EQ(remaining, c.remaining);
        DownInfo stored;
        user->GetDownInfo(stored);
        EXPECT_EQ(stored.down_token, c.token);
        // user_count arrives as the string "5" and is stored as the number 5.
        EXPECT_EQ(stored.user_count, c.userCount);
    }
}

TEST_F(NetworkInterfaceTest, RefreshLogLineHidesTheToken) {
    // The "main" log instance is opened on a scratch file and enabled only around the refresh
    // call.
    auto log = Korvix::CLogUtil::GetInstance(L"main");
    const std::string logFile = Scratch() + "/main.log";
    ASSERT_TRUE(log->Open(win32::ToWindowsPath(logFile)));
    log->SetEnabled(1);
    auto user = MakeUser();
    const std::string token = user->GetAccessToken();
    Call(*MakeCalls(), ReqRefreshToken, user);
    log->SetEnabled(0);
    log->Close();
    const std::string text = testsupport::ReadFileBytes(logFile);
    // The line naming the header must be written, but the token value itself must not appear
    // anywhere in the file.
    EXPECT_NE(text.find("UpdateUserToken access-token="), std::string::npos) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << text;
}

// --- The request engine with the real calls ---------------------------------

constexpr auto kGuard = std::chrono::seconds(60);  // only against hangs

class InstantPauses : public IEnginePauses {
public:
    // A zero timeout makes every engine pause return at once: the index of a signalled handle, or
    // a timeout.
    DWORD Wait(PauseKind, DWORD count, const HANDLE* handles, DWORD) override {
        return WaitForMultipleObjects(count, handles, FALSE, 0);
    }
};

class ResultLog : public INetworkProtocolObserver {
public:
    void OnUserCreated(std::shared_ptr<IUser>) override {}
    void OnRequestStart(int) override {}
    // Results come from the engine's thread, so they are stored under the lock and waiters are
    // woken.
    void OnRequestResult(int request, int result) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.insert({request, result});
        changed_.notify_all();
    }
    std::multiset<std::pair<int, int>> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns once `count` results have arrived, or after kGuard. A timeout returns the
        // partial set, which then fails the caller's comparison.
        changed_.wait_for(lock, kGuard, [&] { return results_.size() >= count; });
        return results_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<std::pair<int, int>> results_;
};

class NetworkInterfaceEngineTest : public NetworkInterfaceTest {
protected:
    std::unique_ptr<CNetworkProtocol> MakeEngine() {
        // The factory captures a copy of the settings, so later edits to settings_ do not reach
        // engines already made.
        DeploySettings settings = settings_;
        auto engine = std::make_unique<CNetworkProtocol>(
            [settings]() -> std::unique_ptr<INetworkOperations> {
                return std::make_unique<CNetworkInterface>(settings, L"libcurl.dll");
            },
            std::make_shared<InstantPauses>());
        // The observer is registered by address; log_ is a fixture member and outlives every
        // engine made in a test.
        engine->AddObserver(&log_);
        return engine;
    }
    ResultLog log_;
};

TEST_F(NetworkInterfaceEngineTest, PostedReportReachesTheServiceAndTheObserver) {
    // The test puts the access token and the report on the shared instance, and then checks the
    // service record for that report.
    std::shared_ptr<CUser> user = CUser::GetInstance();
    user->SetAccessToken(Service().IssueAccessToken());
    user->PushDownSuc(DownSucInfo{1, 1, 9, "report.docx"});
    {
        // The engine lives only in this block, so it is destroyed before the records are read.
        auto engine = MakeEngine();
        ASSERT_TRUE(engine->Start());
        engine->PostRequest(ReqDownSuc, PostAppend);
        EXPECT_EQ(log_.WaitFor(1), (std::multiset<std::pair<int, int>>{{ReqDownSuc, 200}}));
    }
    // The shared instance outlives the test, so its token is cleared.
    user->SetAccessToken("");
    Json::Value records = Service().Requests("/user/downsuc.html");
    ASSERT_EQ(records.size(), 1u);
    // The posted report arrives with the file id from the queued DownSucInfo.
    EXPECT_EQ(records[0]["form"]["fileid"].asString(), "9");
    EXPECT_TRUE(records[0]["failures"].empty());
}

TEST_F(NetworkInterfaceEngineTest, UnknownNumbersEndWithoutAResult) {
    // These numbers are absent from the operations table and lie next to real request numbers.
    const int unknown[] = {0, 19, 20, 22, 4096, 4100};
    std::multiset<std::pair<int, int>> expected;
    auto engine = MakeEngine();
    ASSERT_TRUE(engine->Start());
    for (int request : unknown) {
        engine->PostRequest(request, PostAppend);
        expected.insert({request, kResultNoResult});
    }
    EXPECT_EQ(log_.WaitFor(expected.size()), expected);
    // No unknown number may cause any request to reach the service.
    EXPECT_TRUE(Service().Requests().empty());
}

}  // namespace
