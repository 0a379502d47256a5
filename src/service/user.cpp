/*
 * Holds one shared record of the session state, reached through GetInstance from several threads.
 * Every accessor holds the spin guard m_guard for its whole body and copies values in or out, so
 * callers never keep references into the object. Order, package and usable lists are updated in
 * place by a key, or appended. The download members track ids taken from the pending and request
 * queues in m_unansweredDownloads. Those ids stay there until SetDownInfo or
 * PushAuthDownloadResult answers them, or until TakeUnansweredDownloads hands the whole list over.
 */
#include "user.h"

#include <cryptopp/osrng.h>

#include "spin_guard.h"

namespace QVRS {

namespace {

// 16 random bytes as 32 lower-case hexadecimal characters.
std::string MakeDriverCode() {
    unsigned char bytes[16] = {};
    CryptoPP::AutoSeededRandomPool pool;
    pool.GenerateBlock(bytes, sizeof(bytes));
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(sizeof(bytes) * 2);
    for (unsigned char byte : bytes) {
        // The high nibble comes first: a byte 0xA7 gives 10 → 'a', then 7 → '7', for "a7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// On an empty queue, out is left as it was. Callers that start from a default value, as
// PopAuthDownloadResult does with an empty string, get that value back.
template <typename T>
bool PopFront(std::deque<T>& queue, T& out) {
    if (queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
}

// Removes only the first match, so an id taken twice needs two answers. An absent id changes
// nothing.
void EraseOne(std::vector<int>& ids, int id) {
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (*it == id) {
            ids.erase(it);
            return;
        }
    }
}

}  // namespace

std::shared_ptr<CUser> CUser::GetInstance() {
    // Built once, on the first call, by whichever thread gets there first;
    // the others wait for it and share the same object.
    static const std::shared_ptr<CUser> instance = std::make_shared<CUser>();
    // Each caller gets its own shared_ptr copy of the one instance.
    return instance;
}

CUser::CUser() {
    // A short settle before the driver code is drawn, as the program has
    // always done at this point.
    ::Sleep(50);
    ::Sleep(50);
    // Drawn once per instance; each later GetDriverCode returns this same value.
    m_driverCode = MakeDriverCode();
}

void CUser::GetUserRecord(UserRecord& out) {
    SpinGuard guard(&m_guard);
    out = m_user;
}

void CUser::SetUserRecord(const UserRecord& record) {
    SpinGuard guard(&m_guard);
    m_user = record;
    // A record with an empty access token, such as one stored at logout, resets all three pages to
    // 0 and empties the lists. A record with a token keeps the lists as they are.
    if (m_user.access_token.empty()) {
        // Nobody is logged in any more: the account lists start over.
        m_orderPage.page = 0;
        m_packageDriverPage.page = 0;
        m_usablePage.page = 0;
        m_orders.clear();
        m_packageDrivers.clear();
        m_usables.clear();
    }
}

void CUser::SetAccessToken(const std::string& token) {
    SpinGuard guard(&m_guard);
    m_user.access_token = token;
}

std::string CUser::GetAccessToken() {
    SpinGuard guard(&m_guard);
    return m_user.access_token;
}

std::string CUser::GetDriverCode() {
    SpinGuard guard(&m_guard);
    return m_driverCode;
}

std::string CUser::GetPassword() {
    SpinGuard guard(&m_guard);
    return m_password;
}

std::string CUser::GetValifCode() {
    SpinGuard guard(&m_guard);
    return m_valifCode;
}

std::string CUser::GetMobile() {
    SpinGuard guard(&m_guard);
    return m_user.mobile;
}

std::string CUser::GetSmsEvent() {
    SpinGuard guard(&m_guard);
    // Codes 0, 1 and 2 map to the service's event names; any other value gives an empty string.
    switch (m_smsEvent) {
        case 0:
            return "register";
        case 1:
            return "changepwd";
        case 2:
            return "resetpwd";
        default:
            return "";
    }
}

void CUser::SetWxQrcode(const WxQrcodeRecord& record) {
    SpinGuard guard(&m_guard);
    m_wxQrcode = record;
}

void CUser::GetWxQrcode(WxQrcodeRecord& out) {
    SpinGuard guard(&m_guard);
    out = m_wxQrcode;
}

void CUser::SetPermission(int permission) {
    SpinGuard guard(&m_guard);
    m_permission = permission;
}

PageRange CUser::GetOrderPage() {
    SpinGuard guard(&m_guard);
    return m_orderPage;
}

// Upserts by id: 0 when an existing entry was replaced in place, keeping its position, and 1 when
// the order was appended.
int CUser::AddOrder(const OrderRecord& order) {
    SpinGuard guard(&m_guard);
    for (OrderRecord& existing : m_orders) {
        if (existing.id == order.id) {
            existing = order;
            return 0;
        }
    }
    m_orders.push_back(order);
    return 1;
}

PageRange CUser::GetPackageDriverPage() {
    SpinGuard guard(&m_guard);
    return m_packageDriverPage;
}

bool CUser::AddPackageDriver(const PackageDriverRecord& record) {
    SpinGuard guard(&m_guard);
    for (PackageDriverRecord& existing : m_packageDrivers) {
        // The four fields together identify an entry; a match is replaced and reported as false.
        if (existing.package_name == record.package_name &&
            existing.driver_uuid == record.driver_uuid &&
            existing.package_starttime == record.package_starttime &&
            existing.package_endtime == record.package_endtime) {
            existing = record;
            return false;
        }
    }
    m_packageDrivers.push_back(record);
    return true;
}

PageRange CUser::GetUsablePage() {
    SpinGuard guard(&m_guard);
    return m_usablePage;
}

int CUser::AddUsable(const OrderRecord& order) {
    SpinGuard guard(&m_guard);
    for (OrderRecord& existing : m_usables) {
        if (existing.id == order.id) {
            existing = order;
            return 0;
        }
    }
    m_usables.push_back(order);
    return 1;
}

// When several usables are marked selected, the first one in list order is returned.
bool CUser::GetSelectedUsable(OrderRecord& out) {
    SpinGuard guard(&m_guard);
    for (const OrderRecord& usable : m_usables) {
        if (usable.selected) {
            out = usable;
            return true;
        }
    }
    return false;
}

std::string CUser::GetOrderSn() {
    SpinGuard guard(&m_guard);
    return m_orderSn;
}

bool CUser::FindOrderBySn(OrderRecord& out) {
    SpinGuard guard(&m_guard);
    for (const OrderRecord& order : m_orders) {
        // Matches against the stored m_orderSn, not a value passed in; the first order with that
        // ordersn wins.
        if (order.ordersn == m_orderSn) {
            out = order;
            return true;
        }
    }
    return false;
}

bool CUser::SetOrdersnQrcode(const PayQrcodeRecord& record, int paytype) {
    SpinGuard guard(&m_guard);
    m_ordersnQrcode = record;
    m_ordersnPayType = paytype;
    // The record and type are stored whatever the type is; only 0 and 1 count as success. For
    // example, paytype 2 is kept but returns false.
    return paytype == 0 || paytype == 1;
}

bool CUser::GetOrdersnQrcode(PayQrcodeRecord& out, int& paytype) {
    SpinGuard guard(&m_guard);
    out = m_ordersnQrcode;
    paytype = m_ordersnPayType;
    return paytype == 0 || paytype == 1;
}

void CUser::SetServerTime(const ServerTime& time) {
    SpinGuard guard(&m_guard);
    m_serverTime = time;
}

PayPackage CUser::GetPayPackage() {
    SpinGuard guard(&m_guard);
    return m_payPackage;
}

void CUser::SetPayQrcode(const PayQrcodeRecord& record) {
    SpinGuard guard(&m_guard);
    m_payQrcode = record;
}

void CUser::GetPayQrcode(PayQrcodeRecord& out) {
    SpinGuard guard(&m_guard);
    out = m_payQrcode;
}

int CUser::SetUpgradeInfo(const UpgradeInfo& info) {
    SpinGuard guard(&m_guard);
    m_upgrade = info;
    // Always 1; the info is stored unconditionally.
    return 1;
}

int CUser::GetUpgradeInfo(UpgradeInfo& out) {
    SpinGuard guard(&m_guard);
    out = m_upgrade;
    return 1;
}

void CUser::SetChannel(const std::string& channel) {
    SpinGuard guard(&m_guard);
    m_channel = channel;
}

std::string CUser::GetChannel() {
    SpinGuard guard(&m_guard);
    return m_channel;
}

std::string CUser::SetAuthTokenUrl(const std::string& url, int value) {
    SpinGuard guard(&m_guard);
    m_auth.url = url;
    m_auth.value = value;
    // Returns its argument unchanged, after storing it.
    return url;
}

AuthRecord CUser::GetAuthInfo() {
    SpinGuard guard(&m_guard);
    return m_auth;
}

void CUser::SetAuthToken(const std::string& token) {
    SpinGuard guard(&m_guard);
    m_auth.token = token;
}

std::string CUser::GetAuthToken() {
    SpinGuard guard(&m_guard);
    return m_auth.token;
}

std::string CUser::PopAuthDownloadResult() {
    SpinGuard guard(&m_guard);
    std::string text;
    // An empty queue and a queued empty text both come back as "".
    PopFront(m_authDownloadResults, text);
    return text;
}

void CUser::PushAuthDownloadResult(const std::string& text) {
    SpinGuard guard(&m_guard);
    m_authDownloadResults.push_back(text);
    // Ties this result to the pending download most recently taken by PopPendingDownload and
    // clears that id. When no pending download was taken since, the id is 0 and only a stray 0
    // would be removed.
    EraseOne(m_unansweredDownloads, m_lastTakenPendingId);
    m_lastTakenPendingId = 0;
}

void CUser::PushPendingDownload(const PendingDownload& download) {
    SpinGuard guard(&m_guard);
    m_pendingDownloads.push_back(download);
}

bool CUser::PopPendingDownload(PendingDownload& out) {
    SpinGuard guard(&m_guard);
    if (!PopFront(m_pendingDownloads, out)) return false;
    // The id counts as unanswered, and as the last one taken, until a result or SetDownInfo names
    // it.
    m_unansweredDownloads.push_back(out.file_id);
    m_lastTakenPendingId = out.file_id;
    return true;
}

void CUser::SetDownInfo(const DownInfo& info) {
    SpinGuard guard(&m_guard);
    m_downInfo = info;
    // The single m_downInfo slot is overwritten; one unanswered entry for its file_id is cleared.
    EraseOne(m_unansweredDownloads, info.file_id);
}

int CUser::GetDownInfo(DownInfo& out) {
    SpinGuard guard(&m_guard);
    out = m_downInfo;
    return 1;
}

void CUser::PushDownSuc(const DownSucInfo& info) {
    SpinGuard guard(&m_guard);
    m_downSucs.push_back(info);
}

void CUser::PushDownInfoRequest(const DownInfo& request) {
    SpinGuard guard(&m_guard);
    m_downInfoRequests.push_back(request);
}

bool CUser::PopDownSuc(DownSucInfo& out) {
    SpinGuard guard(&m_guard);
    return PopFront(m_downSucs, out);
}

bool CUser::PopDownInfoRequest(DownInfo& out) {
    SpinGuard guard(&m_guard);
    if (!PopFront(m_downInfoRequests, out)) return false;
    // Unlike PopPendingDownload, this does not set m_lastTakenPendingId, so only SetDownInfo with
    // the same file_id answers it.
    m_unansweredDownloads.push_back(out.file_id);
    return true;
}

std::vector<int> CUser::TakeUnansweredDownloads() {
    SpinGuard guard(&m_guard);
    std::vector<int> ids;
    // Swapping leaves the member empty and hands every outstanding id to the caller at once. The
    // last-taken id is cleared to match.
    ids.swap(m_unansweredDownloads);
    m_lastTakenPendingId = 0;
    return ids;
}

void CUser::SetVantorToken(const std::string& token) {
    SpinGuard guard(&m_guard);
    m_vantorToken = token;
}

std::string CUser::GetVantorToken() {
    SpinGuard guard(&m_guard);
    return m_vantorToken;
}

}  // namespace QVRS
