/*
 * Tests the login calls of CNetworkInterface against a local test service whose replies can be
 * scripted per path and whose recorded requests and replies can be read back. ParseUserInfo is
 * tested directly on replies built by UserData and Reply; the other tests run each call in the
 * LoginCalls table through a member pointer, so one loop covers every login. Every test compares
 * whole records through Fields, so any stored change shows, and LoginUser collects each
 * server-time pair to prove a time was stored exactly once or not at all. Scripts set in one case
 * override the service's own reply for that path before the next call.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "local_service.h"
#include "md5.h"
#include "network_interface.h"
#include "network_protocol.h"
#include "path_utils.h"
#include "result_codes.h"
#include "text_convert.h"

using namespace QVRS;

namespace {

// A user with the account inputs the windows would set, that records every
// server-time pair it is given.
class LoginUser : public CUser {
public:
    // Fixed account inputs stand in for what the login windows would supply.
    std::string GetMobile() override { return "13800000000"; }
    std::string GetPassword() override { return "pw-1"; }
    std::string GetValifCode() override { return "123456"; }
    // Each pair is recorded before the base class stores it, so the user's state still changes as
    // in the program, and tests can count how many times a call stored a time.
    void SetServerTime(const ServerTime& time) override {
        serverTimes.push_back(time);
        CUser::SetServerTime(time);
    }
    std::vector<ServerTime> serverTimes;
};

// Ties references to every user field, picture_path included, so one EXPECT_EQ compares whole
// records; a field left out here would go unchecked by every comparison below.
auto Fields(const UserRecord& r) {
    return std::tie(r.username, r.nickname, r.mobile, r.type, r.package, r.package_starttime,
                    r.package_endtime, r.uuid, r.avatar, r.picture_path, r.access_token,
                    r.expiretime, r.expires_in, r.vip);
}
// The same whole-record comparison for the QR code record, so any partly stored code shows up.
auto Fields(const WxQrcodeRecord& r) {
    return std::tie(r.url, r.image_path, r.expire_seconds, r.tick, r.scene_str);
}

// The thirteen keys UserData sets; each is removed in turn to build one incomplete reply per key.
const char* const kUserKeys[] = {"username",   "nickname", "mobile",          "type",
                                 "uuid",       "avatar",   "access_token",    "expiretime",
                                 "expires_in", "package",  "package_endtime", "package_starttime",
                                 "vip"};

// User information as a login reply carries it.
Json::Value UserData() {
    // expiretime is sent as text and the rest as numbers, so a complete reply already mixes both
    // forms and each must be read by its type.
    Json::Value data;
    data["username"] = "kd1";
    data["nickname"] = "nick";
    data["mobile"] = "13900000000";
    data["type"] = 2;
    data["uuid"] = "u-1_A";
    data["avatar"] = "http://127.0.0.1:1/files/avatar.png";
    data["access_token"] = "at-script";
    data["expiretime"] = "1800000000";
    data["expires_in"] = 7200;
    data["package"] = 3;
    data["package_endtime"] = 1900000000;
    data["package_starttime"] = 1700000000;
    data["vip"] = 1;
    return data;
}

// Code 1 is the success code, the one for which the calls return kResultOk; the fixed "time" is
// the value the server-time tests look for.
Json::Value Reply(const Json::Value& data, int code = 1) {
    Json::Value reply;
    reply["code"] = code;
    reply["msg"] = "ok";
    reply["time"] = 1712345678;
    reply["data"] = data;
    return reply;
}

// Goes through the reply's text and ApiResponse::Parse, as a reply from the network would; a
// failed parse fails the test but still returns the response.
ApiResponse Parsed(const Json::Value& reply) {
    ApiResponse response;
    EXPECT_TRUE(response.Parse(Json::writeString(Json::StreamWriterBuilder(), reply)));
    return response;
}

// The trailing backslash lets a file name be appended directly, as the picture and QR image paths
// are compared.
std::wstring CacheFolder() { return GetAppDataFolder() + L"QVRSWorkKD\\cache\\"; }

// The expected picture name for a uuid that cannot be used as it stands, computed with the same
// hash class.
std::string Md5Hex(const std::string& text) {
    Korvix::Md5 md5;
    md5.Update(text.data(), text.size());
    md5.Final();
    return md5.ToHexString(false);
}

// The picture path lies in the application-data folder, so every test reads
// it from a stand-in root of its own, not from one an earlier test removed.
class ParseUserInfoTest : public testsupport::StandinTest {};

TEST_F(ParseUserInfoTest, EveryKeyIsRequiredAndReadByItsType) {
    UserRecord record;
    ASSERT_EQ(CNetworkInterface::ParseUserInfo(Parsed(Reply(UserData())), record), kResultOk);
    EXPECT_EQ(record.username, "kd1");
    EXPECT_EQ(record.nickname, "nick");
    EXPECT_EQ(record.mobile, "13900000000");
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.uuid, "u-1_A");
    EXPECT_EQ(record.avatar, "http://127.0.0.1:1/files/avatar.png");
    EXPECT_EQ(record.access_token, "at-script");
    EXPECT_EQ(record.expiretime, 1800000000);
    EXPECT_EQ(record.expires_in, 7200);
    EXPECT_EQ(record.package, 3);
    EXPECT_EQ(record.package_endtime, 1900000000);
    EXPECT_EQ(record.package_starttime, 1700000000);
    EXPECT_EQ(record.vip, 1);
    EXPECT_EQ(record.picture_path, CacheFolder() + L"u-1_A.png");

    // Numbers sent as text read by their leading digits.
    Json::Value texts = UserData();
    // Leading digits decide: "12abc" gives 12, "none" has none and gives 0, and "4102444800" needs
    // more than 32 bits, so package_endtime is read as 64-bit.
    texts["type"] = "12abc";
    texts["vip"] = "none";
    texts["package_endtime"] = "4102444800";
    ASSERT_EQ(CNetworkInterface::ParseUserInfo(Parsed(Reply(texts)), record), kResultOk);
    EXPECT_EQ(record.type, 12);
    EXPECT_EQ(record.vip, 0);
    EXPECT_EQ(record.package_endtime, 4102444800);

    // Anything missing leaves the record as it was.
    const UserRecord before = record;
    std::vector<Json::Value> incomplete;
    for (const char* key : kUserKeys) {
        Json::Value data = UserData();
        data.removeMember(key);
        incomplete.push_back(data);
    }
    // An empty or null access token counts as missing, giving two more incomplete replies.
    for (const Json::Value& token : {Json::Value(""), Json::Value(Json::nullValue)}) {
        Json::Value data = UserData();
        data["access_token"] = token;
        incomplete.push_back(data);
    }
    for (const Json::Value& data : incomplete) {
        SCOPED_TRACE(Json::writeString(Json::StreamWriterBuilder(), data));
        // The parse writes the record only once every key is present and usable, never part of it.
        EXPECT_EQ(CNetworkInterface::ParseUserInfo(Parsed(Reply(data)), record), kResultUnreadable);
        EXPECT_EQ(Fields(record), Fields(before));
    }
}

// The picture's name comes from "uuid" only when it cannot leave the cache
// folder or name anything but a plain file.
TEST_F(ParseUserInfoTest, PictureNameIsAPlainNameOrAHash) {
    // One character over the 64 that a plain name may have, as the 64-character case shows.
    const std::string longName(65, 'a');
    // Letters, digits, '-' and '_' up to 64 characters are kept; a separator, a drive colon, a
    // dot, an empty name, non-ASCII bytes or a 65th character make the name the uuid's hash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"9b1f2c3d4e5f", "9b1f2c3d4e5f"},
        {"A-b_9", "A-b_9"},
        {std::string(64, 'z'), std::string(64, 'z')},
        {"../x", Md5Hex("../x")},
        {"a/b", Md5Hex("a/b")},
        {"a\\b", Md5Hex("a\\b")},
        {"C:x", Md5Hex("C:x")},
        {"x.png", Md5Hex("x.png")},
        {"", Md5Hex("")},
        {"\xE7\x94\xA8", Md5Hex("\xE7\x94\xA8")},
        {longName, Md5Hex(longName)},
    };
    for (const auto& [uuid, name] : cases) {
        SCOPED_TRACE(uuid);
        Json::Value data = UserData();
        data["uuid"] = uuid;
        UserRecord record;
        ASSERT_EQ(CNetworkInterface::ParseUserInfo(Parsed(Reply(data)), record), kResultOk);
        EXPECT_EQ(record.uuid, uuid);
        EXPECT_EQ(record.picture_path, CacheFolder() + win32::FromUtf8(name) + L".png");
    }
}

class LoginCallsTest : public testsupport::LocalServiceTest {
protected:
    // Returning on a fatal base failure keeps settings from being read when the service is not up;
    // every host then points at the local service, and caFile is cleared.
    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        settings_ = GetDeploySettings();
        settings_.apiHost = win32::FromUtf8(Service().Base("api"));
        settings_.pagesHost = win32::FromUtf8(Service().Base("pages"));
        settings_.catalogueHost = win32::FromUtf8(Service().Base("catalogue"));
        settings_.caFile.clear();
    }

    // A fresh interface per call, so no state carries between calls except what the service and
    // the user hold.
    std::unique_ptr<CNetworkInterface> MakeCalls() {
        return std::make_unique<CNetworkInterface>(settings_, L"libcurl.dll");
    }

    // A logged-in user with a QR code that has not expired.
    std::shared_ptr<LoginUser> MakeUser() {
        // The access and partner tokens are issued by the service so the calls are accepted;
        // "before", "scene-before" and the old image URL mark values that must change or stay.
        auto user = std::make_shared<LoginUser>();
        UserRecord record;
        record.nickname = "before";
        record.access_token = Service().IssueAccessToken();
        user->SetUserRecord(record);
        user->SetVantorToken(Service().IssuePartnerToken("kd-partner-1"));
        user->SetChannel("default");
        WxQrcodeRecord qr;
        qr.url = "http://127.0.0.1:1/old.png";
        qr.image_path = "old.png";
        qr.expire_seconds = 120;
        // Tick now with 120 seconds to run, so the code counts as not expired.
        qr.tick = static_cast<int>(GetTickCount());
        qr.scene_str = "scene-before";
        user->SetWxQrcode(qr);
        return user;
    }

    // Replaces the service's reply for one path with the given status and body.
    bool Script(const std::string& path, const Json::Value& body, int status = 200) {
        Json::Value script;
        script["path"] = path;
        script["status"] = status;
        script["body"] = body;
        return Service().Script(script);
    }

    DeploySettings settings_;
};

using Operation = int (CNetworkInterface::*)(std::shared_ptr<IUser>);

struct LoginCall {
    Operation operation;
    const char* path;
    // The table's path is also where the test finds the recorded reply to compare with.
    bool serverTime;  // the call stores the reply's time
};

// Built once; std::map orders by request id, so every loop visits the calls in the same order.
const std::map<int, LoginCall>& LoginCalls() {
    static const std::map<int, LoginCall> calls = {
        {ReqRegister, {&CNetworkInterface::Register, "/api/v1/user/register", false}},
        {ReqVantorLogin, {&CNetworkInterface::VantorLogin, "/user/vantorlogin.html", true}},
        {ReqAccessTokenLogin,
         {&CNetworkInterface::LoginByAccessToken, "/api/v1/user/access_token", true}},
        {ReqRefreshToken,
         {&CNetworkInterface::UpdateUserToken, "/user/accesstoken/refresh", false}},
        {ReqWxLoginPoll, {&CNetworkInterface::PollWxLogin, "/api/v1/user/wxlogin", false}},
    };
    return calls;
}

// Each login call against the service's own reply: the record holds exactly
// the user information the service sent, and requests 2 and 4 store the
// reply's time with the local clock at receipt.
TEST_F(LoginCallsTest, EveryLoginStoresTheServicesUserInformation) {
    for (const auto& [request, call] : LoginCalls()) {
        SCOPED_TRACE("request " + std::to_string(request));
        auto user = MakeUser();
        // A poll needs a fresh scene: qr_wait_polls 0 makes the service log it in at the first
        // poll, and the QR request supplies the scene.
        if (request == ReqWxLoginPoll) {
            // The scanned code of a fresh scene logs in at the first poll.
            Json::Value config;
            config["qr_wait_polls"] = 0;
            Service().Control("POST", "/config", config);
            ASSERT_EQ(MakeCalls()->RequestWxQrcode(user), kResultOk);
        }
        // Brackets the call so the stored local time can be checked to lie within it.
        const int64_t localBefore = GetLocalTimeSeconds();
        // Calls through the member pointer on a temporary interface, which lives until the end of
        // the full expression.
        ASSERT_EQ((MakeCalls().get()->*call.operation)(user), kResultOk);
        const int64_t localAfter = GetLocalTimeSeconds();

        // The last recorded reply for the path is the one this call just received.
        const Json::Value records = Service().Requests(call.path);
        ASSERT_FALSE(records.empty());
        const Json::Value& reply = records[records.size() - 1]["reply"];
        const Json::Value& data = reply["data"];
        UserRecord stored;
        user->GetUserRecord(stored);
        EXPECT_EQ(stored.username, data["username"].asString());
        EXPECT_EQ(stored.nickname, data["nickname"].asString());
        EXPECT_EQ(stored.mobile, data["mobile"].asString());
        EXPECT_EQ(stored.type, data["type"].asInt());
        EXPECT_EQ(stored.uuid, data["uuid"].asString());
        EXPECT_EQ(stored.avatar, data["avatar"].asString());
        EXPECT_EQ(stored.access_token, data["access_token"].asString());
        EXPECT_EQ(stored.expiretime, data["expiretime"].asInt64());
        EXPECT_EQ(stored.expires_in, data["expires_in"].asInt64());
        EXPECT_EQ(stored.package, data["package"].asInt());
        EXPECT_EQ(stored.package_starttime, data["package_starttime"].asInt64());
        EXPECT_EQ(stored.package_endtime, data["package_endtime"].asInt64());
        EXPECT_EQ(stored.vip, data["vip"].asInt());
        EXPECT_EQ(stored.picture_path, CacheFolder() + win32::FromUtf8(stored.uuid) + L".png");
        EXPECT_EQ(user->GetAccessToken(), data["access_token"].asString());

        // Only calls marked serverTime store a time, and exactly one; the others store none.
        if (call.serverTime) {
            ASSERT_EQ(user->serverTimes.size(), 1u);
            EXPECT_EQ(user->serverTimes[0].server_time, reply["time"].asInt64());
            EXPECT_GE(user->serverTimes[0].local_time, localBefore);
            EXPECT_LE(user->serverTimes[0].local_time, localAfter);
        } else {
            EXPECT_TRUE(user->serverTimes.empty());
        }
    }
}

// Scripted replies: a reply that fails in any way stores nothing at all.
TEST_F(LoginCallsTest, RefusedOrIncompleteRepliesLeaveTheUserAsItWas) {
    auto without = [](const char* key) {
        Json::Value data = UserData();
        data.removeMember(key);
        return Reply(data);
    };
    // vip as an array is a present but unusable key, so the reply counts as unreadable.
    Json::Value nested = Reply(UserData());
    nested["data"]["vip"] = Json::Value(Json::arrayValue);
    Json::Value emptyToken = Reply(UserData());
    emptyToken["data"]["access_token"] = "";
    struct Case {
        Json::Value body;
        int result;
    };
    // Non-success codes come back unchanged as the result; the "not json" body is a JSON string,
    // not an object, and is unreadable.
    const std::vector<Case> cases = {
        {without("vip"), kResultUnreadable},
        {without("access_token"), kResultUnreadable},
        {without("username"), kResultUnreadable},
        {emptyToken, kResultUnreadable},
        {nested, kResultUnreadable},
        {Reply(Json::Value(Json::objectValue), kResultLoginExpired), kResultLoginExpired},
        {Reply(Json::Value(Json::objectValue), kResultWaitingForScan), kResultWaitingForScan},
        {Reply(Json::Value(Json::objectValue), 0), 0},
        {Json::Value("not json"), kResultUnreadable},
    };
    for (const auto& [request, call] : LoginCalls()) {
        for (const Case& c : cases) {
            SCOPED_TRACE("request " + std::to_string(request) + " " +
                         Json::writeString(Json::StreamWriterBuilder(), c.body));
            ASSERT_TRUE(Script(call.path, c.body));
            auto user = MakeUser();
            UserRecord before;
            user->GetUserRecord(before);
            WxQrcodeRecord qrBefore;
            user->GetWxQrcode(qrBefore);

            // Whatever the result, the user record, QR record and server times must all stay as
            // they were.
            EXPECT_EQ((MakeCalls().get()->*call.operation)(user), c.result);

            UserRecord after;
            user->GetUserRecord(after);
            EXPECT_EQ(Fields(after), Fields(before));
            WxQrcodeRecord qrAfter;
            user->GetWxQrcode(qrAfter);
            EXPECT_EQ(Fields(qrAfter), Fields(qrBefore));
            EXPECT_TRUE(user->serverTimes.empty());
        }
    }
}

// The reply's top-level "time" is the server time; without a usable one the
// local clock's seconds since 1970 stand in.
TEST_F(LoginCallsTest, ServerTimeIsTheRepliesTime) {
    // Marks a case in which the stored time must come from the local clock.
    constexpr int64_t kLocalClock = -1;
    struct Case {
        Json::Value time;  // null: no "time" member
        int64_t stored;
    };
    // Only a non-negative integer counts: text, a fraction, a negative number or no member at all
    // fall back to the local clock; 4102444800 checks that times beyond 32 bits are kept.
    const std::vector<Case> cases = {
        {Json::Value(1712345678), 1712345678}, {Json::Value(Json::Int64(4102444800)), 4102444800},
        {Json::Value(), kLocalClock},          {Json::Value("1712345678"), kLocalClock},
        {Json::Value(17.5), kLocalClock},      {Json::Value(-5), kLocalClock},
    };
    // Only these two calls store the reply's time, as the table marks.
    for (int request : {ReqVantorLogin, ReqAccessTokenLogin}) {
        const LoginCall& call = LoginCalls().at(request);
        for (const Case& c : cases) {
            SCOPED_TRACE("request " + std::to_string(request) + " time " + c.time.toStyledString());
            Json::Value body = Reply(UserData());
            // Reply always sets "time", so it is removed first and set again only for a non-null
            // case.
            body.removeMember("time");
            if (!c.time.isNull()) body["time"] = c.time;
            ASSERT_TRUE(Script(call.path, body));
            auto user = MakeUser();
            // std::time brackets the call, so a stored local-clock time must fall between before
            // and after.
            const int64_t before = static_cast<int64_t>(std::time(nullptr));
            ASSERT_EQ((MakeCalls().get()->*call.operation)(user), kResultOk);
            const int64_t after = static_cast<int64_t>(std::time(nullptr));
            ASSERT_EQ(user->serverTimes.size(), 1u);
            const int64_t stored = user->serverTimes[0].server_time;
            if (c.stored == kLocalClock) {
                EXPECT_GE(stored, before);
                EXPECT_LE(stored, after);
            } else {
                EXPECT_EQ(stored, c.stored);
            }
        }
    }
}

// The QR login from the code to the scan: the image lands in the cache
// folder, the poll waits while the service does, then logs in once.
TEST_F(LoginCallsTest, QrCodeLoginFromImageToScan) {
    auto user = MakeUser();
    auto calls = MakeCalls();
    const DWORD tickBefore = GetTickCount();
    ASSERT_EQ(calls->RequestWxQrcode(user), kResultOk);

    const Json::Value data = Service().Requests("/api/v1/user/wxqrcode")[0]["reply"]["data"];
    WxQrcodeRecord qr;
    user->GetWxQrcode(qr);
    EXPECT_EQ(qr.url, data["url"].asString());
    EXPECT_EQ(qr.scene_str, data["scene_str"].asString());
    EXPECT_EQ(qr.expire_seconds, data["expire_seconds"].asInt());
    // Unsigned subtraction keeps the check valid across tick wrap-around: with tickBefore
    // 4294967290 and a tick of 4, the difference is 10; a tick earlier than tickBefore wraps to a
    // huge value and fails.
    EXPECT_LE(static_cast<DWORD>(qr.tick) - tickBefore, GetTickCount() - tickBefore);
    EXPECT_EQ(qr.image_path, Korvix::WideToNarrow(CacheFolder() + L"wxqrcode.png"));
    const std::string image =
        testsupport::ReadFileBytes(win32::ToPosixPath(CacheFolder() + L"wxqrcode.png"));
    // The first eight bytes of every PNG file, so the image was downloaded and written whole, not
    // as an error page.
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");

    UserRecord before;
    user->GetUserRecord(before);
    // The service answers 100006 twice per scene, then logs in.
    for (int expected : {kResultWaitingForScan, kResultWaitingForScan, kResultOk}) {
        EXPECT_EQ(calls->PollWxLogin(user), expected);
    }
    UserRecord after;
    user->GetUserRecord(after);
    // The third poll's reply is the one that logged in.
    const Json::Value login = Service().Requests("/api/v1/user/wxlogin")[2]["reply"]["data"];
    EXPECT_NE(after.access_token, before.access_token);
    EXPECT_EQ(after.access_token, login["access_token"].asString());
    EXPECT_EQ(after.nickname, login["nickname"].asString());
    // A used scene is refused, and the login stays.
    EXPECT_EQ(calls->PollWxLogin(user), 0);
    user->GetUserRecord(before);
    EXPECT_EQ(Fields(before), Fields(after));
}

// A QR code whose image does not arrive, or whose reply lacks a key, leaves
// the previous code and its image in place.
TEST_F(LoginCallsTest, QrCodeWithoutItsImageIsNotStored) {
    // A stored code and its image to compare against; every failing case below must leave both.
    auto user = MakeUser();
    ASSERT_EQ(MakeCalls()->RequestWxQrcode(user), kResultOk);
    const std::string imageFile = win32::ToPosixPath(CacheFolder() + L"wxqrcode.png");
    const std::string image = testsupport::ReadFileBytes(imageFile);
    ASSERT_FALSE(image.empty());

    const std::string files = Service().Base("catalogue") + "/files/";
    // A complete reply with a new scene and a 60-second expiry; only the image URL varies.
    auto qrReply = [&](const std::string& url) {
        Json::Value data;
        data["expire_seconds"] = 60;
        data["scene_str"] = "scene-new";
        data["url"] = url;
        return Reply(data);
    };
    auto without = [&](const char* key) {
        Json::Value body = qrReply(files + "wxqrcode.png");
        body["data"].removeMember(key);
        return body;
    };
    Json::Value emptyScene = qrReply(files + "wxqrcode.png");
    emptyScene["data"]["scene_str"] = "";
    struct Case {
        Json::Value body;
        bool imageFails;  // the image address answers 404
        int result;
    };
    const std::vector<Case> cases = {
        {qrReply(files + "wxqrcode.png"), true, kResultImageFailed},
        {qrReply(files + "missing.png"), false, kResultImageFailed},
        {qrReply("file://" + imageFile), false, kResultImageFailed},
        {qrReply("ftp://127.0.0.1:1/wxqrcode.png"), false, kResultImageFailed},
        {without("url"), false, kResultUnreadable},
        {without("scene_str"), false, kResultUnreadable},
        {without("expire_seconds"), false, kResultUnreadable},
        {emptyScene, false, kResultUnreadable},
        {Reply(Json::Value(Json::objectValue), kResultLoginExpired), false, kResultLoginExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Json::writeString(Json::StreamWriterBuilder(), c.body));
        ASSERT_TRUE(Script("/api/v1/user/wxqrcode", c.body));
        // Scripted after the code reply, so the code arrives but its image address answers 404.
        if (c.imageFails) {
            ASSERT_TRUE(Script("/files/wxqrcode.png", Json::Value("not found"), 404));
        }
        WxQrcodeRecord before;
        user->GetWxQrcode(before);
        EXPECT_EQ(MakeCalls()->RequestWxQrcode(user), c.result);
        WxQrcodeRecord after;
        user->GetWxQrcode(after);
        // The earlier code stays, and the image file keeps its earlier bytes, so a failed image
        // never replaces the one in the cache.
        EXPECT_EQ(Fields(after), Fields(before));
        EXPECT_EQ(testsupport::ReadFileBytes(imageFile), image);
    }
}

}  // namespace
