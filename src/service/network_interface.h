// The service calls: one operation per request number. Each operation builds
// its request (envelope, encrypted parameters or plain form fields, header),
// exchanges it with the service over its own HTTP client, checks the reply
// and returns one result code (result_codes.h). Nothing is thrown; a call
// that fails leaves the user object as it was, except that the download
// calls have already taken their queued record out.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "api_response.h"
#include "curl_http_client.h"
#include "deploy_settings.h"
#include "network_interface_api.h"
#include "param_list.h"
#include "user.h"

namespace QVRS {

class CNetworkInterface : public INetworkOperations {
public:
    // Time-outs of the exchanges.
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kWxLoginTimeoutMs = 5000;

    // The hosts, the parameter key and the CA file of the deployment
    // settings; libcurl from "libcurl.dll" in the program folder. A table
    // that does not load makes every exchange end with status 500.
    CNetworkInterface();
    // The same with given settings and libcurl path.
    CNetworkInterface(const DeploySettings& settings, const std::wstring& curlPath);
    ~CNetworkInterface() override = default;
    CNetworkInterface(const CNetworkInterface&) = delete;
    CNetworkInterface& operator=(const CNetworkInterface&) = delete;

    // A factory for the request engine that builds the object above.
    static NetworkOperationsFactory Factory();

    int Register(std::shared_ptr<IUser> user) override;               // 1
    int VantorLogin(std::shared_ptr<IUser> user) override;            // 2
    int RequestWxQrcode(std::shared_ptr<IUser> user) override;        // 3
    int LoginByAccessToken(std::shared_ptr<IUser> user) override;     // 4
    int ResetPasswd(std::shared_ptr<IUser> user) override;            // 5
    int SendSmsCode(std::shared_ptr<IUser> user) override;            // 6
    int RequestPayQrcode(std::shared_ptr<IUser> user) override;       // 7
    int RequestOrdersnQrcode(std::shared_ptr<IUser> user) override;   // 8
    int CheckPermission(std::shared_ptr<IUser> user) override;        // 9
    int RequestUsable(std::shared_ptr<IUser> user) override;          // 10
    int BindDriver(std::shared_ptr<IUser> user) override;             // 11
    int CheckUpgrade(std::shared_ptr<IUser> user) override;           // 12
    int RequestOrders(std::shared_ptr<IUser> user) override;          // 13
    int RequestPackageDrivers(std::shared_ptr<IUser> user) override;  // 14
    int RequestAuthToken(std::shared_ptr<IUser> user) override;       // 15
    int RequestAuthDownload(std::shared_ptr<IUser> user) override;    // 16
    int RequestDownInfo(std::shared_ptr<IUser> user) override;        // 17
    int ReportDownSuc(std::shared_ptr<IUser> user) override;          // 18
    int UpdateUserToken(std::shared_ptr<IUser> user) override;        // 21
    int PollWxLogin(std::shared_ptr<IUser> user) override;            // 4097
    int PollPayStatus(std::shared_ptr<IUser> user) override;          // 4098
    int PollOrdersnPayStatus(std::shared_ptr<IUser> user) override;   // 4099

    // Fetches a fresh single-use API token with this object's client: true
    // only for status 200, a readable reply and a non-empty "token".
    bool FetchApiToken(const std::shared_ptr<IUser>& user, std::string& token);

    // Reads the order list of an orders or usable-packages reply: up to
    // "pagesize" entries, ending at the first without an id. 1, or -996
    // (entries untouched) when "pagesize" is missing or 0.
    static int ParseOrders(const ApiResponse& reply, std::vector<OrderRecord>& entries);

    // The folder of the login pictures: the application-data folder followed
    // by "QVRSWorkKD\cache\", created when missing on every call (a failure
    // shows when a file is written there). Empty when the application-data
    // folder is unknown.
    static std::wstring GetCacheFolder();
    // Reads the user information of a login reply: 1 when every key is
    // present and the access token is not empty, else -996 with `record`
    // untouched. The local picture is named after "uuid" in the cache folder
    // when "uuid" is a plain name (letters, digits, "-" and "_", at most 64),
    // else after the MD5 of "uuid", so no reply can steer the path.
    static int ParseUserInfo(const ApiResponse& reply, UserRecord& record);

    // The program version the upgrade check compares offers with, in place
    // of the version record of the program file read at each check.
    void SetProgramVersion(DWORD high, DWORD low);

    // The client, for its header map and its last status.
    CCurlHttpClient& Client() { return m_client; }

private:
    enum class Host { Api, Pages, Catalogue };

    // How one enveloped call is sent.
    struct EnvelopedCall {
        const char* path;
        bool channel;        // the envelope carries "channel"
        bool localTime;      // the timestamp is local seconds since 1601
        const char* header;  // request header, or null
        int timeoutMs;
    };

    // What one call sent and received.
    struct Exchange {
        std::string echoStr;  // the nonce the envelope carried
        std::string text;     // the reply text
        ApiResponse reply;
    };

    std::string Url(Host host, const char* path) const;

    // Envelope (with "token" when apiToken is not empty and "channel" where
    // the call carries it), encrypted parameters when params is not null,
    // header, POST, then the common reply checks. kResultOk when the reply
    // was read and its code is 1; else the call's result.
    int PostEnveloped(const std::shared_ptr<IUser>& user, const EnvelopedCall& call,
                      const std::string& apiToken, const std::string& headerValue,
                      const ParamList* params, Exchange& out);
    // POSTs a form with an optional header; the header entry is removed
    // after the exchange unless keepHeader. Returns the HTTP status.
    int PostForm(Host host, const char* path, ParamList& form, const char* header,
                 const std::string& headerValue, bool keepHeader, int timeoutMs,
                 std::string& reply);
    // The reply checks every call shares after status 200: -996 when the
    // text is not readable, the mapped service code when it is not 1, else
    // kResultOk.
    static int CheckReply(const std::string& text, ApiResponse& reply);
    // The "params" value of a JSON text under the settings' key; false when
    // encryption fails.
    bool Encrypt(const std::string& json, std::string& out) const;

    // Reading of each call's reply data once the common checks passed (the
    // reply code was 1). Each returns the call's result and stores what it
    // read through the user object.
    int HandleRegisterReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleVantorLoginReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleWxQrcodeReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleAccessTokenLoginReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandlePayQrcodeReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleOrdersnQrcodeReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandlePermissionReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleUsableReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleBindDriverReply(const std::shared_ptr<IUser>& user, const OrderRecord& package,
                              const Exchange& exchange);
    int HandleUpgradeReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleOrdersReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandlePackageDriversReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleRefreshTokenReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleWxLoginReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandlePayStatusReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);
    int HandleOrdersnPayStatusReply(const std::shared_ptr<IUser>& user, const Exchange& exchange);

    // The version of the program file, or the one set for the upgrade check.
    bool ProgramVersion(DWORD& high, DWORD& low) const;

    DeploySettings m_settings;
    CCurlHttpClient m_client;
    bool m_programVersionSet = false;
    DWORD m_programHigh = 0;
    DWORD m_programLow = 0;
};

}  // namespace QVRS
