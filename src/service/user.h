// The user object: the logged-in user, the inputs and results of the account
// calls, and the mailboxes through which the main window and the request
// thread hand each other work. One instance per process, shared by reference
// count. Every operation copies values in or out under the object's spin
// guard, so any thread may call it at any time; nothing is handed out by
// reference.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace QVRS {

// The user as the service describes it. access_token is empty when nobody
// is logged in.
struct UserRecord {
    std::string username;
    std::string nickname;
    std::string mobile;
    int type = 0;
    int package = 0;
    std::int64_t package_starttime = 0;
    std::int64_t package_endtime = 0;
    std::string uuid;
    std::string avatar;         // address of the picture
    std::wstring picture_path;  // the local picture file
    std::string access_token;
    std::int64_t expiretime = 0;
    std::int64_t expires_in = 0;
    int vip = 0;
};

// The upgrade check's answer.
struct UpgradeInfo {
    int major_ver = 0;
    int minor_ver = 0;
    int bits = 32;
    std::string url;
    std::string md5;
    int force = 0;
    std::string desc;
    std::wstring package_path;
    int state = 0;  // 5 when the package is already present with the right MD5
    int newer = 0;  // 1 when the service offers a newer version
};

// One download-allowance request and its answer.
struct DownInfo {
    int user_count = 0;
    int can_use_count = 0;
    std::string down_token;
    std::string file_name;
    std::string price_type;    // the page's price type, such as "收费"
    std::string access_token;  // the user's token when the request was made
    int file_id = 0;
};

// A download admitted by the allowance, waiting for its address.
struct PendingDownload {
    std::string price_type;
    std::string token;  // the download token
    int file_id = 0;
};

// One finished-download report.
struct DownSucInfo {
    int type = 0;
    int status = 0;
    int file_id = 0;
    std::string file_name;
};

// The signed authorisation address and the token of its answer.
struct AuthRecord {
    std::string url;
    std::string token;
    int value = 0;  // passed by the main window with the address
};

// The login QR code.
struct WxQrcodeRecord {
    std::string url;
    std::string image_path;  // narrow, in the Korvix code page
    int expire_seconds = 0;
    int tick = 0;  // tick count when the reply arrived
    std::string scene_str;
};

// The payment QR code of an order.
struct PayQrcodeRecord {
    std::string ordersn;
    std::string url;
    std::int64_t expire = 0;
    int isSpecial = 0;
    float price = 0.0f;
    int auth_driver = 0;
    std::int64_t auth_time = 0;
    std::int64_t server_time = 0;
    std::int64_t local_time = 0;  // local time of receipt, in seconds
};

// An order or a usable package.
struct OrderRecord {
    int id = 0;
    std::string ordersn;
    int packageid = 0;
    int number = 0;
    int use_number = 0;
    std::string package_name;
    int price = 0;
    int original_price = 0;
    int special_price = 0;
    float discount = 0.0f;
    float discount2 = 0.0f;
    int auth_driver = 0;
    std::int64_t auth_time = 0;
    std::string content;
    std::int64_t total = 0;
    int use_status = 0;
    int order_status = 0;
    bool selected = false;
};

// A package bound to a device.
struct PackageDriverRecord {
    std::string ordersn;
    std::int64_t package_starttime = 0;
    std::int64_t package_endtime = 0;
    std::string package_name;
    std::string driver_uuid;
    int status = 0;
};

// One page of a paged list.
struct PageRange {
    int page = 0;
    int pagesize = 6;
};

struct ServerTime {
    std::int64_t server_time = 0;
    std::int64_t local_time = 0;
};

struct PayPackage {
    int packageid = 0;
    int number = 0;
};

class IUser {
public:
    virtual ~IUser() = default;

    virtual void GetUserRecord(UserRecord& out) = 0;
    // An empty access_token also resets the paged lists (logout).
    virtual void SetUserRecord(const UserRecord& record) = 0;
    virtual void SetAccessToken(const std::string& token) = 0;
    virtual std::string GetAccessToken() = 0;
    virtual std::string GetDriverCode() = 0;
    virtual std::string GetPassword() = 0;
    virtual std::string GetValifCode() = 0;
    virtual std::string GetMobile() = 0;
    // "register", "changepwd" or "resetpwd" for the purpose 0, 1, 2; else "".
    virtual std::string GetSmsEvent() = 0;
    virtual void SetWxQrcode(const WxQrcodeRecord& record) = 0;
    virtual void GetWxQrcode(WxQrcodeRecord& out) = 0;
    virtual void SetPermission(int permission) = 0;
    virtual PageRange GetOrderPage() = 0;
    // Replaces the order with the same id (0), else appends (1).
    virtual int AddOrder(const OrderRecord& order) = 0;
    virtual PageRange GetPackageDriverPage() = 0;
    // Replaces the entry with the same package, device and period (false),
    // else appends (true).
    virtual bool AddPackageDriver(const PackageDriverRecord& record) = 0;
    virtual PageRange GetUsablePage() = 0;
    // Replaces the usable package with the same id (0), else appends (1).
    virtual int AddUsable(const OrderRecord& order) = 0;
    // The first usable package whose selected flag is set.
    virtual bool GetSelectedUsable(OrderRecord& out) = 0;
    virtual std::string GetOrderSn() = 0;
    // The first order whose ordersn is the current order number.
    virtual bool FindOrderBySn(OrderRecord& out) = 0;
    // True when paytype is 0 or 1 (the record is stored either way).
    virtual bool SetOrdersnQrcode(const PayQrcodeRecord& record, int paytype) = 0;
    virtual bool GetOrdersnQrcode(PayQrcodeRecord& out, int& paytype) = 0;
    virtual void SetServerTime(const ServerTime& time) = 0;
    virtual PayPackage GetPayPackage() = 0;
    virtual void SetPayQrcode(const PayQrcodeRecord& record) = 0;
    virtual void GetPayQrcode(PayQrcodeRecord& out) = 0;
    virtual int SetUpgradeInfo(const UpgradeInfo& info) = 0;
    virtual int GetUpgradeInfo(UpgradeInfo& out) = 0;
    virtual void SetChannel(const std::string& channel) = 0;
    virtual std::string GetChannel() = 0;
    // Stores both in the authorisation record and returns the address.
    virtual std::string SetAuthTokenUrl(const std::string& url, int value) = 0;
    virtual AuthRecord GetAuthInfo() = 0;
    virtual void SetAuthToken(const std::string& token) = 0;
    virtual std::string GetAuthToken() = 0;
    // The oldest answer text, removed; "" when there is none.
    virtual std::string PopAuthDownloadResult() = 0;
    virtual void PushAuthDownloadResult(const std::string& text) = 0;
    virtual void PushPendingDownload(const PendingDownload& download) = 0;
    // Takes the oldest; false (out untouched) when the queue is empty.
    virtual bool PopPendingDownload(PendingDownload& out) = 0;
    virtual void SetDownInfo(const DownInfo& info) = 0;
    virtual int GetDownInfo(DownInfo& out) = 0;
    virtual void PushDownSuc(const DownSucInfo& info) = 0;
    virtual void PushDownInfoRequest(const DownInfo& request) = 0;
    virtual bool PopDownSuc(DownSucInfo& out) = 0;
    virtual bool PopDownInfoRequest(DownInfo& out) = 0;
    // The file ids of the download-information requests and pending
    // downloads taken out of their queues whose call stored no answer for
    // them (no SetDownInfo with that id, no PushAuthDownloadResult after the
    // take), since the previous call; the list is emptied. The request
    // thread takes records out one call at a time, so right after a failed
    // request these are the downloads that request lost.
    virtual std::vector<int> TakeUnansweredDownloads() = 0;
    virtual void SetVantorToken(const std::string& token) = 0;
    virtual std::string GetVantorToken() = 0;
};

class CUser : public IUser {
public:
    // The process-wide instance, created on the first call.
    static std::shared_ptr<CUser> GetInstance();

    // Everything empty; draws the driver code of this run.
    CUser();
    ~CUser() override = default;

    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    void GetUserRecord(UserRecord& out) override;
    void SetUserRecord(const UserRecord& record) override;
    void SetAccessToken(const std::string& token) override;
    std::string GetAccessToken() override;
    std::string GetDriverCode() override;
    std::string GetPassword() override;
    std::string GetValifCode() override;
    std::string GetMobile() override;
    std::string GetSmsEvent() override;
    void SetWxQrcode(const WxQrcodeRecord& record) override;
    void GetWxQrcode(WxQrcodeRecord& out) override;
    void SetPermission(int permission) override;
    PageRange GetOrderPage() override;
    int AddOrder(const OrderRecord& order) override;
    PageRange GetPackageDriverPage() override;
    bool AddPackageDriver(const PackageDriverRecord& record) override;
    PageRange GetUsablePage() override;
    int AddUsable(const OrderRecord& order) override;
    bool GetSelectedUsable(OrderRecord& out) override;
    std::string GetOrderSn() override;
    bool FindOrderBySn(OrderRecord& out) override;
    bool SetOrdersnQrcode(const PayQrcodeRecord& record, int paytype) override;
    bool GetOrdersnQrcode(PayQrcodeRecord& out, int& paytype) override;
    void SetServerTime(const ServerTime& time) override;
    PayPackage GetPayPackage() override;
    void SetPayQrcode(const PayQrcodeRecord& record) override;
    void GetPayQrcode(PayQrcodeRecord& out) override;
    int SetUpgradeInfo(const UpgradeInfo& info) override;
    int GetUpgradeInfo(UpgradeInfo& out) override;
    void SetChannel(const std::string& channel) override;
    std::string GetChannel() override;
    std::string SetAuthTokenUrl(const std::string& url, int value) override;
    AuthRecord GetAuthInfo() override;
    void SetAuthToken(const std::string& token) override;
    std::string GetAuthToken() override;
    std::string PopAuthDownloadResult() override;
    void PushAuthDownloadResult(const std::string& text) override;
    void PushPendingDownload(const PendingDownload& download) override;
    bool PopPendingDownload(PendingDownload& out) override;
    void SetDownInfo(const DownInfo& info) override;
    int GetDownInfo(DownInfo& out) override;
    void PushDownSuc(const DownSucInfo& info) override;
    void PushDownInfoRequest(const DownInfo& request) override;
    bool PopDownSuc(DownSucInfo& out) override;
    bool PopDownInfoRequest(DownInfo& out) override;
    std::vector<int> TakeUnansweredDownloads() override;
    void SetVantorToken(const std::string& token) override;
    std::string GetVantorToken() override;

private:
    volatile LONG m_guard = 0;  // guards every field below

    UserRecord m_user;
    std::string m_password;
    std::string m_valifCode;
    int m_smsEvent = 3;  // no purpose
    std::string m_driverCode;
    WxQrcodeRecord m_wxQrcode;
    int m_permission = 0;
    PageRange m_orderPage;
    PageRange m_packageDriverPage;
    PageRange m_usablePage;
    std::vector<OrderRecord> m_orders;
    std::vector<PackageDriverRecord> m_packageDrivers;
    std::vector<OrderRecord> m_usables;
    std::string m_orderSn;
    ServerTime m_serverTime;
    PayPackage m_payPackage;
    PayQrcodeRecord m_payQrcode;
    PayQrcodeRecord m_ordersnQrcode;
    int m_ordersnPayType = 0;
    UpgradeInfo m_upgrade;
    std::string m_channel;
    AuthRecord m_auth;
    DownInfo m_downInfo;
    std::string m_vantorToken;
    std::deque<std::string> m_authDownloadResults;
    std::deque<PendingDownload> m_pendingDownloads;
    std::deque<DownInfo> m_downInfoRequests;
    std::deque<DownSucInfo> m_downSucs;
    std::vector<int> m_unansweredDownloads;
    int m_lastTakenPendingId = 0;  // the pending download awaiting its address answer
};

}  // namespace QVRS
