// Reading the replies of the login calls: registration, partner login,
// login with the stored access token, access-token refresh, the sign-in QR
// code with its image, and the QR login poll.
//
// Every handler reads the whole reply first and writes to the user object
// only once nothing can fail any more, so a refused or incomplete reply
// leaves the user object as it was. Nothing here logs, and no token leaves
// the user object other than through the request itself.
#include <windows.h>

#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "easy_curl_download.h"
#include "file_utils.h"
#include "md5.h"
#include "network_interface.h"
#include "path_utils.h"
#include "result_codes.h"
#include "text_convert.h"

namespace QVRS {

namespace {

// Longest "uuid" used as it is for the picture's file name.
constexpr size_t kMaxPictureName = 64;

// The picture's file name without ".png": "uuid" itself when it is a plain
// name, else the lower-case MD5 of its bytes. A reply value never names a
// folder, a parent or a device this way.
std::string PictureName(const std::string& uuid) {
    bool plain = !uuid.empty() && uuid.size() <= kMaxPictureName;
    for (char c : uuid) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_') plain = false;
    }
    if (plain) return uuid;
    Korvix::Md5 md5;
    md5.Update(uuid.data(), uuid.size());
    md5.Final();
    return md5.ToHexString(false);
}

// The service's clock at the reply, with the local time of its arrival.
ServerTime ReplyServerTime(const ApiResponse& reply) {
    ServerTime time;
    time.server_time = ServerSecondsOrLocal(reply);
    time.local_time = GetLocalTimeSeconds();
    return time;
}

bool IsWebAddress(const std::string& url) {
    const std::string lower = NarrowToLower(url);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The progress callback of the QR image transfer: it never stops it.
class KeepGoing : public CEasyCurlDownload::IDownloadCallback {
public:
    void OnStart() override {}
    int OnProgress(int64_t, int64_t) override { return 1; }
    void OnFinish(bool) override {}
};

// Reads the user information of a login reply and, when it is complete,
// stores it in the user object. The record read is handed back for the
// callers that store more from it.
int StoreUserInfo(IUser& user, const ApiResponse& reply, UserRecord& record) {
    const int result = CNetworkInterface::ParseUserInfo(reply, record);
    if (result == kResultOk) user.SetUserRecord(record);
    return result;
}

}  // namespace

std::wstring CNetworkInterface::GetCacheFolder() {
    const std::wstring appData = GetAppDataFolder();
    if (appData.empty()) return std::wstring();
    std::wstring folder = appData + L"QVRSWorkKD\\cache\\";
    CreateDirectoryTree(folder);  // a failure shows when a file is written there
    return folder;
}

int CNetworkInterface::ParseUserInfo(const ApiResponse& reply, UserRecord& record) {
    UserRecord read;
    const bool complete =
        reply.GetString("username", read.username) && reply.GetString("nickname", read.nickname) &&
        reply.GetString("mobile", read.mobile) && reply.GetInt("type", read.type) &&
        reply.GetString("uuid", read.uuid) && reply.GetString("avatar", read.avatar) &&
        reply.GetString("access_token", read.access_token) &&
        reply.GetInt64("expiretime", read.expiretime) &&
        reply.GetInt64("expires_in", read.expires_in) && reply.GetInt("package", read.package) &&
        reply.GetInt64("package_endtime", read.package_endtime) &&
        reply.GetInt64("package_starttime", read.package_starttime) &&
        reply.GetInt("vip", read.vip);
    // A login without a token would read as a logout.
    if (!complete || read.access_token.empty()) return kResultUnreadable;
    const std::wstring folder = GetCacheFolder();
    if (!folder.empty()) {
        read.picture_path = folder + Korvix::NarrowToWide(PictureName(read.uuid)) + L".png";
    }
    record = std::move(read);
    return kResultOk;
}

int CNetworkInterface::HandleRegisterReply(const std::shared_ptr<IUser>& user,
                                           const Exchange& exchange) {
    UserRecord record;
    return StoreUserInfo(*user, exchange.reply, record);
}

int CNetworkInterface::HandleVantorLoginReply(const std::shared_ptr<IUser>& user,
                                              const Exchange& exchange) {
    UserRecord record;
    const int result = ParseUserInfo(exchange.reply, record);
    if (result != kResultOk) return result;
    user->SetServerTime(ReplyServerTime(exchange.reply));
    user->SetUserRecord(record);
    user->SetAccessToken(record.access_token);
    return kResultOk;
}

int CNetworkInterface::HandleAccessTokenLoginReply(const std::shared_ptr<IUser>& user,
                                                   const Exchange& exchange) {
    UserRecord record;
    const int result = ParseUserInfo(exchange.reply, record);
    if (result != kResultOk) return result;
    user->SetServerTime(ReplyServerTime(exchange.reply));
    user->SetUserRecord(record);
    return kResultOk;
}

int CNetworkInterface::HandleRefreshTokenReply(const std::shared_ptr<IUser>& user,
                                               const Exchange& exchange) {
    UserRecord record;
    return StoreUserInfo(*user, exchange.reply, record);
}

// A scanned code whose user information is incomplete has logged nobody in:
// the poll ends with -996 and stores nothing.
int CNetworkInterface::HandleWxLoginReply(const std::shared_ptr<IUser>& user,
                                          const Exchange& exchange) {
    UserRecord record;
    return StoreUserInfo(*user, exchange.reply, record);
}

int CNetworkInterface::HandleWxQrcodeReply(const std::shared_ptr<IUser>& user,
                                           const Exchange& exchange) {
    WxQrcodeRecord qr;
    qr.tick = static_cast<int>(GetTickCount());
    const ApiResponse& reply = exchange.reply;
    if (!reply.GetInt("expire_seconds", qr.expire_seconds) ||
        !reply.GetString("scene_str", qr.scene_str) || qr.scene_str.empty() ||
        !reply.GetString("url", qr.url) || qr.url.empty()) {
        return kResultUnreadable;
    }
    if (!IsWebAddress(qr.url)) return kResultImageFailed;

    const std::wstring folder = GetCacheFolder();
    if (folder.empty()) return kResultImageFailed;
    qr.image_path = Korvix::WideToNarrow(folder + L"wxqrcode.png");
    if (qr.image_path.empty()) return kResultImageFailed;

    // One synchronous transfer on this thread. The previous image is
    // replaced only by a complete new one, so a failure leaves the stored
    // QR state with its image intact.
    CEasyCurlDownload transfer;
    CEasyCurlDownload::Options options;
    options.extraCaFile = m_settings.caFile;
    transfer.SetOptions(options);
    const std::wstring curlPath = m_client.Table().modulePath.empty()
                                      ? GetModuleFolder() + L"libcurl.dll"
                                      : m_client.Table().modulePath;
    transfer.Table().LoadCurlApi(curlPath);
    KeepGoing progress;
    progress.OnStart();
    if (!transfer.Start(qr.url, qr.image_path, true, &progress, std::string())) {
        return kResultImageFailed;
    }
    user->SetWxQrcode(qr);
    return kResultOk;
}

}  // namespace QVRS
