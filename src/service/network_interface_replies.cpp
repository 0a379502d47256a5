// Reading the data of the replies whose code is 1, call by call.
//
// The login and account calls (user information), the payment, order and
// package calls (payment codes, lists, payment states, permission) and the
// upgrade check do not read their data yet: until they do, such a reply
// counts as one the program cannot read, so the call stores nothing and
// returns -996.
#include "network_interface.h"
#include "result_codes.h"

namespace QVRS {

int CNetworkInterface::HandleRegisterReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleVantorLoginReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleWxQrcodeReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleAccessTokenLoginReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleRefreshTokenReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleWxLoginReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandlePayQrcodeReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleOrdersnQrcodeReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandlePermissionReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleUsableReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleBindDriverReply(const std::shared_ptr<IUser>&, const OrderRecord&,
                                             const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleOrdersReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandlePackageDriversReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandlePayStatusReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleOrdersnPayStatusReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

int CNetworkInterface::HandleUpgradeReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

}  // namespace QVRS
