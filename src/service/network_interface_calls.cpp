// The request operations: preconditions in each call's order, then the
// request itself and the common reply checks; the reading of each reply's
// data is in network_interface_replies.cpp.
#include <windows.h>

#include <json/json.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "korvix/log_util.h"
#include "network_interface.h"
#include "request_envelope.h"
#include "result_codes.h"
#include "text_convert.h"

namespace QVRS {

namespace {

// Form field that the page-host forms send with value "1".
constexpr char kAjax[] = "_ajax";
// "收费" in code page 936: the price type of a paid document.
constexpr char kPaidPriceType936[] = "\xCA\xD5\xB7\xD1";

// A call never throws: anything that escapes (memory exhaustion, the JSON
// library) ends it as a reply that could not be read.
template <class Body>
int NoThrow(Body body) {
    // catch (...) also covers exceptions not derived from std::exception; whatever the body
    // returns is the call's result as it stands.
    try {
        return body();
    } catch (...) {
        return kResultUnreadable;
    }
}

// What a log line shows of a token: that there was one, never any of it.
std::string MaskToken(const std::string& token) {
    // An empty token logs as empty text, so the log still shows whether any token was there.
    if (token.empty()) return std::string();
    return "***";
}

// Reads a reply text as JSON; false when it does not parse.
bool ParseJson(const std::string& text, Json::Value& root) {
    // A new reader is built for each call, its error text is discarded, and a throwing reader
    // counts as a failed parse.
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (...) {
        return false;
    }
}

// True when the reply text is a JSON object with a scalar "code". Only
// asked when the reply reader left the code unset, to tell a reply without
// a code from one whose code collides with that mark.
bool HoldsCodeMember(const std::string& text) {
    Json::Value root;
    if (!ParseJson(text, root) || !root.isObject() || !root.isMember("code")) return false;
    const Json::Value& code = root["code"];
    // null, number, string and bool count as scalar: {"code": 5} is true, while {"code": []} and
    // {"code": {}} are false.
    return !code.isArray() && !code.isObject();
}

// True when the reply text is a JSON object without any "code" member.
bool LacksCodeMember(const std::string& text) {
    Json::Value root;
    return ParseJson(text, root) && root.isObject() && !root.isMember("code");
}

// The result of a reply code that is not 1, for the calls that read the code
// whatever the rest of the reply holds: -1000 when there is no code.
int NonSuccessCode(const std::string& text, const ApiResponse& reply) {
    // Example: {"msg":"x"} leaves the code unset and has no "code", so the result is -1000;
    // {"code":-1000} holds the member, so that code goes through MapServiceReplyCode.
    if (reply.code == kResultNoResult && !HoldsCodeMember(text)) return kResultNoResult;
    return MapServiceReplyCode(reply.code);
}

// The cast goes through unsigned, so a negative page is sent as a large number: -1 becomes
// "4294967295".
std::string PageNumber(int value) { return std::to_string(static_cast<unsigned>(value)); }

}  // namespace

// --- Account calls ---------------------------------------------------------

int CNetworkInterface::Register(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        // The token is fetched before any parameter is read, and without one no request is sent.
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        ParamList params;
        params.Add("username", user->GetMobile());
        params.Add("password", user->GetPassword());
        params.Add("valifcode", user->GetValifCode());
        Exchange exchange;
        const int result =
            PostEnveloped(user, {"/api/v1/user/register", true, false, nullptr, kTimeoutMs}, token,
                          {}, &params, exchange);
        if (result != kResultOk) return result;
        return HandleRegisterReply(user, exchange);
    });
}

int CNetworkInterface::VantorLogin(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        ParamList form;
        // The page host gets a plain form with no envelope and no token; the vantor token goes
        // only in the header, which is removed afterwards.
        form.Add(kFieldChannel, user->GetChannel());
        form.Add(kAjax, "1");
        Exchange exchange;
        const int status = PostForm(Host::Pages, "/user/vantorlogin.html", form, kHeaderVantorToken,
                                    user->GetVantorToken(), false, kTimeoutMs, exchange.text);
        if (status != 200) return HttpStatusClass(status);
        const int result = CheckReply(exchange.text, exchange.reply);
        if (result != kResultOk) return result;
        return HandleVantorLoginReply(user, exchange);
    });
}

int CNetworkInterface::RequestWxQrcode(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        Exchange exchange;
        // There are no parameters, and the envelope timestamp is local seconds.
        const int result =
            PostEnveloped(user, {"/api/v1/user/wxqrcode", true, true, nullptr, kTimeoutMs}, token,
                          {}, nullptr, exchange);
        if (result != kResultOk) return result;
        return HandleWxQrcodeReply(user, exchange);
    });
}

int CNetworkInterface::LoginByAccessToken(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        // The API token is fetched before the access token is checked, so a user without an access
        // token still costs a token request.
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        ParamList params;
        params.Add("access_token", access);
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/user/access_token", true, false, kHeaderAccessToken, kTimeoutMs}, token,
            access, &params, exchange);
        if (result != kResultOk) return result;
        return HandleAccessTokenLoginReply(user, exchange);
    });
}

int CNetworkInterface::ResetPasswd(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        ParamList params;
        params.Add("username", user->GetMobile());
        params.Add("password", user->GetPassword());
        params.Add("valifcode", user->GetValifCode());
        Exchange exchange;
        // Nothing is read from the data: the result is the reply code.
        return PostEnveloped(user, {"/api/v1/user/resetpasswd", true, false, nullptr, kTimeoutMs},
                             token, {}, &params, exchange);
    });
}

int CNetworkInterface::SendSmsCode(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        // The result is the common reply check alone: kResultOk when the code is 1.
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        ParamList params;
        params.Add("mobile", user->GetMobile());
        params.Add("event", user->GetSmsEvent());
        Exchange exchange;
        // Nothing is read from the data: the result is the reply code.
        return PostEnveloped(user, {"/api/v1/smscode", true, false, nullptr, kTimeoutMs}, token, {},
                             &params, exchange);
    });
}

int CNetworkInterface::UpdateUserToken(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const std::string access = user->GetAccessToken();
        // Only MaskToken's output reaches the log, so the log shows whether an access token was
        // present and none of its text.
        Korvix::CLogUtil::GetInstance(L"main")->LogA("UpdateUserToken access-token=%s",
                                                     MaskToken(access).c_str());
        ParamList form;
        form.Add(kAjax, "1");
        Exchange exchange;
        // Sent even with an empty access token; the header stays set.
        const int status = PostForm(Host::Pages, "/user/accesstoken/refresh", form,
                                    kHeaderAccessToken, access, true, kTimeoutMs, exchange.text);
        if (status != 200) return HttpStatusClass(status);
        const int result = CheckReply(exchange.text, exchange.reply);
        if (result != kResultOk) return result;
        return HandleRefreshTokenReply(user, exchange);
    });
}

int CNetworkInterface::PollWxLogin(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        WxQrcodeRecord qr;
        user->GetWxQrcode(qr);
        // The subtraction is in 32-bit unsigned, so a tick count that wrapped still gives the
        // right elapsed time: from a tick of 0xFFFFFF00 to 0x100 is 0x200, which is 512 ms.
        const uint32_t elapsed = GetTickCount() - static_cast<uint32_t>(qr.tick);
        // The limit is worked out in 64 bits: with expire_seconds 300, the QR code expires once
        // more than 300000 ms have passed.
        if (static_cast<int64_t>(elapsed) > static_cast<int64_t>(qr.expire_seconds) * 1000) {
            return kResultQrExpired;
        }
        ParamList params;
        params.Add("scene_str", qr.scene_str);
        Exchange exchange;
        // Polling sends no API token and no channel, and waits at most kWxLoginTimeoutMs (5000
        // ms).
        const int result =
            PostEnveloped(user, {"/api/v1/user/wxlogin", false, true, nullptr, kWxLoginTimeoutMs},
                          {}, {}, &params, exchange);
        if (result != kResultOk) return result;
        return HandleWxLoginReply(user, exchange);
    });
}

// --- Payment, order and package calls ---------------------------------------

namespace {

// True when the payment QR code's expiry lies before the service's present
// time, estimated from the local clock and the offset taken at receipt.
bool PayQrcodeExpired(const PayQrcodeRecord& record) {
    // Example: server_time 900 and local_time 880 give an offset of 20; at local time 990 the
    // service time is 1010, which is past an expiry of 1000. An expiry equal to the service time
    // does not count as expired.
    const int64_t serviceNow = GetLocalTimeSeconds() + (record.server_time - record.local_time);
    return record.expire < serviceNow;
}

}  // namespace

int CNetworkInterface::RequestPayQrcode(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        const PayPackage package = user->GetPayPackage();
        ParamList params;
        params.AddInt64("packageid", package.packageid);
        params.AddInt64("number", package.number);
        Exchange exchange;
        const int result =
            PostEnveloped(user, {"/api/v1/pay/qrcode", true, false, kHeaderAccessToken, kTimeoutMs},
                          token, access, &params, exchange);
        if (result != kResultOk) return result;
        return HandlePayQrcodeReply(user, exchange);
    });
}

int CNetworkInterface::RequestOrdersnQrcode(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        std::string token;
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        const std::string ordersn = user->GetOrderSn();
        // The order number is checked after the token fetch but before the access token.
        if (ordersn.empty()) return kResultNothingToActOn;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        ParamList params;
        params.Add("ordersn", ordersn);
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/pay/ordersnQrcode", true, false, kHeaderAccessToken, kTimeoutMs}, token,
            access, &params, exchange);
        if (result != kResultOk) return result;
        return HandleOrdersnQrcodeReply(user, exchange);
    });
}

int CNetworkInterface::CheckPermission(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        Exchange exchange;
        // Neither token fetch nor parameters: only the access-token header identifies the user.
        const int result = PostEnveloped(
            user, {"/api/v1/user/permission", true, false, kHeaderAccessToken, kTimeoutMs}, {},
            access, nullptr, exchange);
        if (result != kResultOk) return result;
        return HandlePermissionReply(user, exchange);
    });
}

int CNetworkInterface::RequestUsable(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        const PageRange range = user->GetUsablePage();
        ParamList params;
        params.Add("page", PageNumber(range.page));
        params.Add("pagesize", PageNumber(range.pagesize));
        Exchange exchange;
        // The usable-packages page is sent without channel or API token; the access token alone
        // authorises it.
        const int result = PostEnveloped(
            user, {"/api/v1/user/usable", false, false, kHeaderAccessToken, kTimeoutMs}, {}, access,
            &params, exchange);
        if (result != kResultOk) return result;
        return HandleUsableReply(user, exchange);
    });
}

int CNetworkInterface::BindDriver(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        OrderRecord package;
        // The selection is checked before the token fetch, so having nothing selected costs no
        // request.
        if (!user->GetSelectedUsable(package)) return kResultNothingToActOn;
        std::string token;
        if (!FetchApiToken(user, token)) return kResultNoApiToken;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        ParamList params;
        params.AddInt64("id", package.id);
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/user/bindDriver", true, false, kHeaderAccessToken, kTimeoutMs}, token,
            access, &params, exchange);
        if (result != kResultOk) return result;
        // The package that was sent is handed on, so the handler can tie the reply to it.
        return HandleBindDriverReply(user, package, exchange);
    });
}

int CNetworkInterface::RequestOrders(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        const PageRange range = user->GetOrderPage();
        ParamList params;
        params.Add("page", PageNumber(range.page));
        params.Add("pagesize", PageNumber(range.pagesize));
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/user/orders", false, false, kHeaderAccessToken, kTimeoutMs}, {}, access,
            &params, exchange);
        if (result != kResultOk) return result;
        return HandleOrdersReply(user, exchange);
    });
}

int CNetworkInterface::RequestPackageDrivers(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        const PageRange range = user->GetPackageDriverPage();
        ParamList params;
        params.Add("page", PageNumber(range.page));
        params.Add("pagesize", PageNumber(range.pagesize));
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/user/packagedrivers", false, false, kHeaderAccessToken, kTimeoutMs}, {},
            access, &params, exchange);
        if (result != kResultOk) return result;
        return HandlePackageDriversReply(user, exchange);
    });
}

int CNetworkInterface::PollPayStatus(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        PayQrcodeRecord record;
        user->GetPayQrcode(record);
        // Expiry is checked before the access token, so an expired code gives kResultQrExpired
        // even when there is no access token.
        if (PayQrcodeExpired(record)) return kResultQrExpired;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        ParamList params;
        params.Add("ordersn", record.ordersn);
        Exchange exchange;
        const int result = PostEnveloped(
            user, {"/api/v1/pay/orderstatus", false, false, kHeaderAccessToken, kTimeoutMs}, {},
            access, &params, exchange);
        if (result != kResultOk) return result;
        return HandlePayStatusReply(user, exchange);
    });
}

int CNetworkInterface::PollOrdersnPayStatus(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        PayQrcodeRecord record;
        int paytype = 0;
        user->GetOrdersnQrcode(record, paytype);
        if (PayQrcodeExpired(record)) return kResultQrExpired;
        const std::string access = user->GetAccessToken();
        if (access.empty()) return kResultNoAccessToken;
        ParamList params;
        params.Add("ordersn", record.ordersn);
        Exchange exchange;
        // Same endpoint as PollPayStatus; only the record comes from the order-number QR code and
        // the reply goes to a different handler.
        const int result = PostEnveloped(
            user, {"/api/v1/pay/orderstatus", false, false, kHeaderAccessToken, kTimeoutMs}, {},
            access, &params, exchange);
        if (result != kResultOk) return result;
        return HandleOrdersnPayStatusReply(user, exchange);
    });
}

// --- Upgrade check -----------------------------------------------------------

int CNetworkInterface::CheckUpgrade(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        ParamList form;
        form.Add(kFieldChannel, user->GetChannel());
        // Besides the channel, the form always sends "bit" as "32"; there is no header and no
        // envelope.
        form.Add("bit", "32");
        Exchange exchange;
        const int status = PostForm(Host::Pages, "/api/v1/upgrade", form, nullptr, {}, false,
                                    kTimeoutMs, exchange.text);
        if (status != 200) return HttpStatusClass(status);
        const int result = CheckReply(exchange.text, exchange.reply);
        if (result != kResultOk) return result;
        return HandleUpgradeReply(user, exchange);
    });
}

// --- Download calls ------------------------------------------------------------

int CNetworkInterface::RequestAuthToken(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        const AuthRecord auth = user->GetAuthInfo();
        std::string text;
        // A GET to the address stored in the auth record, not to a settings host, with the
        // client's own time-out.
        const int status = m_client.Get(auth.url, text);
        if (status != 200) return HttpStatusClass(status);
        ApiResponse reply;
        const int result = CheckReply(text, reply);
        if (result != kResultOk) return result;
        // The whole reply text is stored, not any one field of it.
        user->SetAuthToken(text);
        // Success here is kResultHttpOk, not the kResultOk the enveloped calls return.
        return kResultHttpOk;
    });
}

int CNetworkInterface::RequestAuthDownload(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        PendingDownload download;
        // The record leaves the queue before the request, so it is gone after any later failure.
        if (!user->PopPendingDownload(download)) return kResultNothingPending;
        ParamList form;
        form.Add("token", download.token);
        form.AddInt64("id", download.file_id);
        std::string text;
        const int status = PostForm(Host::Catalogue, "/index/exe/authDownload", form, nullptr, {},
                                    false, kTimeoutMs, text);
        if (status != 200) return HttpStatusClass(status);
        ApiResponse reply;
        const int result = CheckReply(text, reply);
        if (result != kResultOk) return result;
        // The main window reads the address from the whole reply text.
        user->PushAuthDownloadResult(text);
        return kResultHttpOk;
    });
}

int CNetworkInterface::RequestDownInfo(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        DownInfo request;
        // The request is popped before the exchange and is not put back on any failure.
        if (!user->PopDownInfoRequest(request)) return kResultNoDownInfoRequest;
        ParamList form;
        form.Add(kAjax, "1");
        // Any price type other than the paid constant, including an empty one, is sent as type
        // "2".
        form.Add("type", request.price_type == kPaidPriceType936 ? "1" : "2");
        form.AddInt64("fileid", request.file_id);
        std::string text;
        const int status = PostForm(Host::Pages, "/user/downinfo.html", form, kHeaderAccessToken,
                                    user->GetAccessToken(), false, kTimeoutMs, text);
        if (status != 200) return HttpStatusClass(status);

        // A reply that cannot be read is a failure of this request alone,
        // whatever code it carries: nothing is stored and the rest of the
        // queue stays (-1000 when it has no code at all).
        ApiResponse reply;
        if (!reply.Parse(text)) return LacksCodeMember(text) ? kResultNoResult : kResultUnreadable;
        // A refusal costs one further queued request; its page gets no answer.
        if (reply.code != kResultOk) {
            DownInfo dropped;
            // The pop's result is not checked, so an empty queue leaves nothing to drop and
            // nothing else changes.
            user->PopDownInfoRequest(dropped);
            return MapServiceReplyCode(reply.code);
        }
        DownInfo info;
        // Keys missing from the reply leave those members of info as they were
        // default-constructed.
        reply.GetInt("user_count", info.user_count);
        reply.GetInt("can_use_count", info.can_use_count);
        reply.GetString("down_token", info.down_token);
        info.price_type = request.price_type;
        info.file_id = request.file_id;
        // Only the two counts and the download token come from the reply; the price type and file
        // id are carried over from the request.
        user->SetDownInfo(info);
        return kResultHttpOk;
    });
}

int CNetworkInterface::ReportDownSuc(std::shared_ptr<IUser> user) {
    return NoThrow([&] {
        if (!user) return kResultNoUser;
        DownSucInfo report;
        // Without a queued report there is nothing to tell the service.
        if (!user->PopDownSuc(report)) return kResultNothingPending;
        ParamList form;
        form.AddInt64("status", report.status);
        form.Add(kAjax, "1");
        form.AddInt64("type", report.type);
        form.AddInt64("fileid", report.file_id);
        form.Add("filename", report.file_name);
        std::string text;
        const int status = PostForm(Host::Pages, "/user/downsuc.html", form, kHeaderAccessToken,
                                    user->GetAccessToken(), false, kTimeoutMs, text);
        if (status != 200) return HttpStatusClass(status);
        // Only the code counts, whatever else the reply holds.
        ApiResponse reply;
        // Parse's result is ignored, so a reply that does not fully read still succeeds when its
        // code is 1.
        reply.Parse(text);
        if (reply.code == kResultOk) return kResultHttpOk;
        return NonSuccessCode(text, reply);
    });
}

}  // namespace QVRS
