// Reading the replies of the payment, order and package calls.
#include "network_interface.h"
#include "result_codes.h"

namespace QVRS {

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

}  // namespace QVRS
