// The operations the request engine runs, one per request number. The
// service-call object implements them; the engine builds one object per
// attempt of a request and one per poll, and only ever talks to it through
// this interface.
#pragma once

#include <functional>
#include <memory>

namespace QVRS {

class IUser;

class INetworkOperations {
public:
    virtual ~INetworkOperations() = default;

    // Each operation receives the engine's copy of the user reference and
    // returns one result code (result_codes.h); none throws.
    virtual int Register(std::shared_ptr<IUser> user) = 0;               // 1
    virtual int VantorLogin(std::shared_ptr<IUser> user) = 0;            // 2
    virtual int RequestWxQrcode(std::shared_ptr<IUser> user) = 0;        // 3
    virtual int LoginByAccessToken(std::shared_ptr<IUser> user) = 0;     // 4
    virtual int ResetPasswd(std::shared_ptr<IUser> user) = 0;            // 5
    virtual int SendSmsCode(std::shared_ptr<IUser> user) = 0;            // 6
    virtual int RequestPayQrcode(std::shared_ptr<IUser> user) = 0;       // 7
    virtual int RequestOrdersnQrcode(std::shared_ptr<IUser> user) = 0;   // 8
    virtual int CheckPermission(std::shared_ptr<IUser> user) = 0;        // 9
    virtual int RequestUsable(std::shared_ptr<IUser> user) = 0;          // 10
    virtual int BindDriver(std::shared_ptr<IUser> user) = 0;             // 11
    virtual int CheckUpgrade(std::shared_ptr<IUser> user) = 0;           // 12
    virtual int RequestOrders(std::shared_ptr<IUser> user) = 0;          // 13
    virtual int RequestPackageDrivers(std::shared_ptr<IUser> user) = 0;  // 14
    virtual int RequestAuthToken(std::shared_ptr<IUser> user) = 0;       // 15
    virtual int RequestAuthDownload(std::shared_ptr<IUser> user) = 0;    // 16
    virtual int RequestDownInfo(std::shared_ptr<IUser> user) = 0;        // 17
    virtual int ReportDownSuc(std::shared_ptr<IUser> user) = 0;          // 18
    virtual int UpdateUserToken(std::shared_ptr<IUser> user) = 0;        // 21
    virtual int PollWxLogin(std::shared_ptr<IUser> user) = 0;            // 4097
    virtual int PollPayStatus(std::shared_ptr<IUser> user) = 0;          // 4098
    virtual int PollOrdersnPayStatus(std::shared_ptr<IUser> user) = 0;   // 4099
};

// Builds a fresh service-call object; the engine calls it once per attempt
// and once per poll. A null result counts as an attempt without a result.
using NetworkOperationsFactory = std::function<std::unique_ptr<INetworkOperations>()>;

}  // namespace QVRS
