// Reading the replies of the payment, order and package calls: the payment
// QR codes of a new and of an existing order, the payment-state polls, the
// permission check, the order, usable-package and device-binding lists, and
// the binding of a usable package to this device.
//
// Every handler reads the whole reply first and writes to the user object
// only once nothing can fail any more, so a refused reply leaves the user
// object as it was. Nothing here logs; the access token never leaves the
// request header.
#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "network_interface.h"
#include "result_codes.h"
#include "text_convert.h"

namespace QVRS {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Saturating int64 arithmetic for values the service chose.
int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

int64_t DaysToSeconds(int64_t days) {
    int64_t seconds = 0;
    if (__builtin_mul_overflow(days, kSecondsPerDay, &seconds)) {
        return days > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return seconds;
}

// The key of member `name` of list entry `index`: "list[<index>][<name>]".
std::string ListKey(int index, const char* name) {
    return "list[" + std::to_string(index) + "][" + name + "]";
}

// "pagesize" of a list reply: false when it is missing or 0.
bool ReadPageSize(const ApiResponse& reply, int& size) {
    size = 0;
    return reply.GetInt("pagesize", size) && size != 0;
}

// The use state of an order entry; "INVALID" means an unpaid order (-1)
// only while its order state is 0, which a missing state counts as.
int UseStatus(const std::string& text, int orderStatus) {
    if (text == "NOTACTIVE") return 0;
    if (text == "USING") return 1;
    if (text == "EXPIRED") return 2;
    if (text == "INVALID") return orderStatus == 0 ? -1 : 0;
    return 0;
}

int DriverStatus(const std::string& text) {
    if (text == "UNBOUND") return 1;
    if (text == "VALID") return 2;
    if (text == "EXPIRE") return 3;
    return 0;
}

// The result of a payment state; `unknown` for any text outside the table.
int PayStatusResult(const std::string& status, int unknown) {
    if (status == "SUCCESS") return kResultOk;
    if (status == "NOTPAY" || status == "UNKNOW") return kResultNotPaid;
    if (status == "CLOSED") return kResultClosed;
    if (status == "REFUND") return kResultRefunded;
    if (status == "FAIL") return kResultPayFailed;
    return unknown;
}

int ReadPayStatus(const ApiResponse& reply, int unknown) {
    std::string status;
    reply.GetString("pay_status", status);
    return PayStatusResult(status, unknown);
}

// The device bindings of a package-drivers reply, up to "pagesize" entries,
// ending at the first without an order number.
int ParsePackageDrivers(const ApiResponse& reply, std::vector<PackageDriverRecord>& entries) {
    int size = 0;
    if (!ReadPageSize(reply, size)) return kResultUnreadable;
    std::vector<PackageDriverRecord> read;
    for (int i = 0; i < size; ++i) {
        PackageDriverRecord entry;
        if (!reply.GetString(ListKey(i, "ordersn").c_str(), entry.ordersn) ||
            entry.ordersn.empty()) {
            break;
        }
        reply.GetString(ListKey(i, "package_name").c_str(), entry.package_name);
        reply.GetInt64(ListKey(i, "package_starttime").c_str(), entry.package_starttime);
        reply.GetInt64(ListKey(i, "package_endtime").c_str(), entry.package_endtime);
        reply.GetString(ListKey(i, "driver_uuid").c_str(), entry.driver_uuid);
        std::string status;
        reply.GetString(ListKey(i, "status").c_str(), status);
        entry.status = DriverStatus(status);
        read.push_back(std::move(entry));
    }
    entries = std::move(read);
    return kResultOk;
}

}  // namespace

int CNetworkInterface::ParseOrders(const ApiResponse& reply, std::vector<OrderRecord>& entries) {
    int size = 0;
    if (!ReadPageSize(reply, size)) return kResultUnreadable;
    std::vector<OrderRecord> read;
    for (int i = 0; i < size; ++i) {
        OrderRecord entry;
        if (!reply.GetInt(ListKey(i, "id").c_str(), entry.id) || entry.id == 0) break;
        reply.GetString(ListKey(i, "ordersn").c_str(), entry.ordersn);
        reply.GetInt(ListKey(i, "packageid").c_str(), entry.packageid);
        reply.GetInt(ListKey(i, "number").c_str(), entry.number);
        reply.GetInt(ListKey(i, "use_number").c_str(), entry.use_number);
        reply.GetString(ListKey(i, "package_name").c_str(), entry.package_name);
        reply.GetInt(ListKey(i, "price").c_str(), entry.price);
        reply.GetInt(ListKey(i, "original_price").c_str(), entry.original_price);
        reply.GetInt(ListKey(i, "special_price").c_str(), entry.special_price);
        reply.GetFloat(ListKey(i, "discount").c_str(), entry.discount);
        reply.GetFloat(ListKey(i, "discount2").c_str(), entry.discount2);
        reply.GetInt(ListKey(i, "auth_driver").c_str(), entry.auth_driver);
        reply.GetInt64(ListKey(i, "auth_time").c_str(), entry.auth_time);
        reply.GetString(ListKey(i, "content").c_str(), entry.content);
        reply.GetInt64(ListKey(i, "total").c_str(), entry.total);
        // The order state only qualifies "INVALID"; the entry does not keep it.
        std::string useStatus;
        int orderStatus = 0;
        reply.GetString(ListKey(i, "use_status").c_str(), useStatus);
        reply.GetInt(ListKey(i, "order_status").c_str(), orderStatus);
        entry.use_status = UseStatus(useStatus, orderStatus);
        read.push_back(std::move(entry));
    }
    entries = std::move(read);
    return kResultOk;
}

int CNetworkInterface::HandlePayQrcodeReply(const std::shared_ptr<IUser>& user,
                                            const Exchange& exchange) {
    const ApiResponse& reply = exchange.reply;
    PayQrcodeRecord record;
    if (!reply.GetString("ordersn", record.ordersn) || record.ordersn.empty() ||
        !reply.GetString("url", record.url) || record.url.empty() ||
        !reply.GetInt64("expire", record.expire) || !reply.GetInt("isSpecial", record.isSpecial) ||
        !reply.GetFloat("price", record.price) ||
        !reply.GetInt("auth_driver", record.auth_driver) ||
        !reply.GetInt64("auth_time", record.auth_time)) {
        return kResultUnreadable;
    }
    record.server_time = ServerSecondsOrLocal(exchange.reply);
    record.local_time = GetLocalTimeSeconds();
    user->SetPayQrcode(record);
    return kResultOk;
}

int CNetworkInterface::HandleOrdersnQrcodeReply(const std::shared_ptr<IUser>& user,
                                                const Exchange& exchange) {
    const ApiResponse& reply = exchange.reply;
    PayQrcodeRecord record;
    std::string paytype;
    if (!reply.GetInt64("expire", record.expire) || !reply.GetFloat("price", record.price) ||
        !reply.GetInt("auth_driver", record.auth_driver) ||
        !reply.GetInt64("auth_time", record.auth_time) || !reply.GetString("qrcode", record.url) ||
        record.url.empty() || !reply.GetString("paytype", paytype) || paytype.empty()) {
        return kResultUnreadable;
    }
    // The code belongs to the order number the call sent.
    record.ordersn = user->GetOrderSn();
    if (record.ordersn.empty()) return kResultNothingToActOn;
    record.server_time = ServerSecondsOrLocal(exchange.reply);
    record.local_time = GetLocalTimeSeconds();
    user->SetOrdersnQrcode(record, paytype == "wechatpay" ? 0 : 1);
    return kResultOk;
}

int CNetworkInterface::HandlePermissionReply(const std::shared_ptr<IUser>& user,
                                             const Exchange& exchange) {
    std::string useStatus;
    std::string echoed;
    if (!exchange.reply.GetString("use_status", useStatus) ||
        !exchange.reply.GetString("echostr", echoed)) {
        return kResultUnreadable;
    }
    // Only an answer to this very request grants the permission.
    const bool granted =
        !exchange.echoStr.empty() && echoed == exchange.echoStr && useStatus == "VALID";
    user->SetPermission(granted ? 1 : 0);
    return kResultOk;
}

int CNetworkInterface::HandleUsableReply(const std::shared_ptr<IUser>& user,
                                         const Exchange& exchange) {
    std::vector<OrderRecord> entries;
    if (ParseOrders(exchange.reply, entries) != kResultOk) return kResultUnreadable;
    for (const OrderRecord& entry : entries) user->AddUsable(entry);
    return kResultOk;
}

int CNetworkInterface::HandleOrdersReply(const std::shared_ptr<IUser>& user,
                                         const Exchange& exchange) {
    std::vector<OrderRecord> entries;
    if (ParseOrders(exchange.reply, entries) != kResultOk) return kResultUnreadable;
    for (const OrderRecord& entry : entries) user->AddOrder(entry);
    return kResultOk;
}

int CNetworkInterface::HandlePackageDriversReply(const std::shared_ptr<IUser>& user,
                                                 const Exchange& exchange) {
    std::vector<PackageDriverRecord> entries;
    if (ParsePackageDrivers(exchange.reply, entries) != kResultOk) return kResultUnreadable;
    for (const PackageDriverRecord& entry : entries) user->AddPackageDriver(entry);
    return kResultOk;
}

int CNetworkInterface::HandleBindDriverReply(const std::shared_ptr<IUser>& user,
                                             const OrderRecord& package, const Exchange& exchange) {
    // The package runs from the service's present time for its days.
    const int64_t start = ServerSecondsOrLocal(exchange.reply);
    UserRecord record;
    user->GetUserRecord(record);
    record.package = package.id;
    record.package_starttime = start;
    record.package_endtime = AddSaturated(start, DaysToSeconds(package.auth_time));
    user->SetUserRecord(record);

    // One more device holds the package now.
    OrderRecord bound = package;
    if (bound.auth_driver < std::numeric_limits<int>::max()) ++bound.auth_driver;
    user->AddOrder(bound);
    return kResultOk;
}

int CNetworkInterface::HandlePayStatusReply(const std::shared_ptr<IUser>&,
                                            const Exchange& exchange) {
    return ReadPayStatus(exchange.reply, kResultUnreadable);
}

int CNetworkInterface::HandleOrdersnPayStatusReply(const std::shared_ptr<IUser>&,
                                                   const Exchange& exchange) {
    return ReadPayStatus(exchange.reply, kResultNoResult);
}

}  // namespace QVRS
