// Reading the data of the replies whose code is 1, call by call.
//
// The login and account calls (user information) and the upgrade check do
// not read their data yet: until they do, such a reply counts as one the
// program cannot read, so the call stores nothing and returns -996. The
// payment, order and package calls are in network_interface_payment.cpp.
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

int CNetworkInterface::HandleUpgradeReply(const std::shared_ptr<IUser>&, const Exchange&) {
    return kResultUnreadable;
}

}  // namespace QVRS
