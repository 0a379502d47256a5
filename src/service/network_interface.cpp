/*
 * Shared steps of the service calls: choosing a host, encrypting parameters under a fresh random
 * IV, POSTing a form with a header set only for that exchange, and reading the common reply code.
 * PostEnveloped runs these in a fixed order: envelope, then optional token and channel, then
 * encrypted parameters, then POST, status check and reply check. FetchApiToken hides the client's
 * header map during its own exchange so the token request goes out without the caller's headers.
 */
#include "network_interface.h"

#include <cryptopp/osrng.h>

#include <array>
#include <exception>
#include <utility>

#include "path_utils.h"
#include "request_envelope.h"
#include "result_codes.h"

namespace QVRS {

// Delegates to the second constructor with the deployment settings and the libcurl file in the
// program folder.
CNetworkInterface::CNetworkInterface()
    : CNetworkInterface(GetDeploySettings(), GetModuleFolder() + L"libcurl.dll") {}

CNetworkInterface::CNetworkInterface(const DeploySettings& settings, const std::wstring& curlPath)
    : m_settings(settings) {
    // A failed load is not checked here: every exchange then ends with 500.
    m_client.Table().LoadCurlApi(curlPath);
    // The CA file from the settings is handed to the client.
    m_client.SetCaFile(m_settings.caFile);
}

NetworkOperationsFactory CNetworkInterface::Factory() {
    // Each call of the factory builds a new object, so no client or header state carries over
    // between attempts.
    return []() -> std::unique_ptr<INetworkOperations> {
        try {
            return std::make_unique<CNetworkInterface>();
        } catch (const std::exception&) {
            return nullptr;  // the engine counts it as an attempt without a result
        }
    };
}

std::string CNetworkInterface::Url(Host host, const char* path) const {
    // Host::Api, like any value other than Pages or Catalogue, uses the API host.
    const std::wstring* base = &m_settings.apiHost;
    if (host == Host::Pages) base = &m_settings.pagesHost;
    if (host == Host::Catalogue) base = &m_settings.catalogueHost;
    // The path is appended unchanged to the UTF-8 form of the host, so every path passed in begins
    // with "/".
    return win32::ToUtf8(*base) + path;
}

bool CNetworkInterface::Encrypt(const std::string& json, std::string& out) const {
    // A new 16-byte IV is drawn for every encryption. A failing random pool makes the call return
    // false, and the caller turns that into kResultNotEncrypted before any request is sent.
    std::array<uint8_t, 16> iv{};
    try {
        CryptoPP::AutoSeededRandomPool pool;
        pool.GenerateBlock(iv.data(), iv.size());
    } catch (const std::exception&) {
        return false;
    }
    return EncryptParamsWith(json, m_settings.paramKey, iv, out);
}

int CNetworkInterface::PostForm(Host host, const char* path, ParamList& form, const char* header,
                                const std::string& headerValue, bool keepHeader, int timeoutMs,
                                std::string& reply) {
    // The header goes into the client's header map, which every later exchange of this client also
    // sends.
    if (header) m_client.Headers()[header] = headerValue;
    const int status = m_client.Post(Url(host, path), form.ToBody(), reply, timeoutMs);
    // The header belongs to this exchange only.
    if (header && !keepHeader) m_client.Headers().erase(header);
    return status;
}

int CNetworkInterface::CheckReply(const std::string& text, ApiResponse& reply) {
    // A reply that parses but has a code other than kResultOk is mapped; a reply that does not
    // parse is -996 whatever it holds.
    if (!reply.Parse(text)) return kResultUnreadable;
    if (reply.code != kResultOk) return MapServiceReplyCode(reply.code);
    return kResultOk;
}

int CNetworkInterface::PostEnveloped(const std::shared_ptr<IUser>& user, const EnvelopedCall& call,
                                     const std::string& apiToken, const std::string& headerValue,
                                     const ParamList* params, Exchange& out) {
    ParamList envelope = MakeEnvelope(user->GetDriverCode(), call.localTime);
    // Copies the nonce the envelope carries into out.echoStr so the reply handler can compare
    // against it.
    envelope.Find(kFieldEchoStr, out.echoStr);
    // Calls that skip FetchApiToken pass an empty token, and their envelope then has no token
    // field.
    if (!apiToken.empty()) envelope.Add(kFieldToken, apiToken);
    if (call.channel) envelope.Add(kFieldChannel, user->GetChannel());
    if (params) {
        std::string sealed;
        // When encryption fails the call ends here, before anything is sent.
        if (!Encrypt(params->ToJson(), sealed)) return kResultNotEncrypted;
        envelope.Add(kFieldParams, sealed);
    }
    const int status = PostForm(Host::Api, call.path, envelope, call.header, headerValue, false,
                                call.timeoutMs, out.text);
    // Any status other than 200 ends the call with the class HttpStatusClass gives it, without
    // reading the reply.
    if (status != 200) return HttpStatusClass(status);
    return CheckReply(out.text, out.reply);
}

bool CNetworkInterface::FetchApiToken(const std::shared_ptr<IUser>& user, std::string& token) {
    if (!user) return false;
    ParamList envelope = MakeEnvelope(user->GetDriverCode(), false);
    // The fetch carries no header of the call it serves.
    std::map<std::string, std::string> headers;
    // The swap leaves the client with an empty header map for the token request, and the second
    // swap puts the caller's headers back unchanged.
    headers.swap(m_client.Headers());
    std::string text;
    const int status =
        m_client.Post(Url(Host::Api, "/api/v1/token"), envelope.ToBody(), text, kTimeoutMs);
    headers.swap(m_client.Headers());
    if (status != 200) return false;
    ApiResponse reply;
    std::string value;
    // A reply that parses but lacks "token", or whose token is empty, counts as failure the same
    // as a non-200 status.
    if (!reply.Parse(text) || !reply.GetString("token", value) || value.empty()) return false;
    token = std::move(value);
    return true;
}

}  // namespace QVRS
