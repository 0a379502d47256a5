// The local stand-in of the document service for C++ tests: started from the
// source tree on ephemeral 127.0.0.1 ports, driven through its control
// interface, stopped at the end of the test.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "standin_fixture.h"

namespace testsupport {

class LocalService {
public:
    LocalService() = default;
    ~LocalService() { Stop(); }
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Runs "python3 -m localservice <args>" from the source tree and waits
    // for its start line. False when it does not come up (see Error()).
    bool Start(const std::vector<std::string>& args = {});
    // Stops the service and waits for it to end.
    void Stop();
    // Started and not ended since.
    bool Running();
    const std::string& Error() const { return error_; }

    // Base address of a role ("api", "pages", "catalogue") for a scheme
    // ("http" or "https"), without a trailing slash.
    std::string Base(const std::string& role, const std::string& scheme = "http") const;
    // POSIX path of the CA file that signs the service's certificate.
    std::string CaFile() const { return info_["ca_file"].asString(); }
    // The start line as read.
    const Json::Value& Info() const { return info_; }

    // One control request; the reply's JSON, or null when the request failed.
    Json::Value Control(const std::string& method, const std::string& path,
                        const Json::Value& body = Json::Value());
    // Replaces the next replies at a path (see the service's README for the
    // script fields).
    bool Script(const Json::Value& script);
    // The request record, optionally only the requests to `path`.
    Json::Value Requests(const std::string& path = std::string());
    // A fresh access token, as a login would issue it.
    std::string IssueAccessToken();
    // A partner token for `account`, as the partner's login library issues
    // it (the partner login accepts only such tokens).
    std::string IssuePartnerToken(const std::string& account);

private:
    pid_t pid_ = -1;
    Json::Value info_;
    std::string error_;
};

// The decoded value of one field of a recorded request's query
// ("fn=a&reply=b%20c"); empty when the field is not there.
std::string QueryValue(const std::string& query, const std::string& key);

// A stand-in root of its own for each test, and a running service in its
// start state. The service's start (a Python process, its certificates) costs
// far more than most cases, so the cases of a test suite share one: it is
// put back to its start state (POST /reset: record, scripts, settings,
// tokens, files) before each case, started anew when a case stopped it, and
// stopped after the suite's last case.
class LocalServiceTest : public StandinTest {
protected:
    void SetUp() override;
    static void TearDownTestSuite();
    static LocalService& Service();
};

}  // namespace testsupport
