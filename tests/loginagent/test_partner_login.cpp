// The token the agent hands on is one the document service accepts; a token
// made up on the client side is refused.
#include "deploy_settings.h"
#include "local_service.h"
#include "login_agent_fixture.h"
#include "network_interface.h"
#include "result_codes.h"
#include "user.h"

namespace {

using QVRS::CNetworkInterface;
using QVRS::CUser;

TEST_F(LoginAgentTest, ServiceAcceptsOnlyTheLibrarysTokens) {
    testsupport::LocalService service;
    ASSERT_TRUE(service.Start()) << service.Error();
    // The three hosts point at the local service, and the CA file is cleared so that none from the
    // deployment is used.
    DeploySettings settings = GetDeploySettings();
    settings.apiHost = win32::FromUtf8(service.Base("api"));
    settings.pagesHost = win32::FromUtf8(service.Base("pages"));
    settings.catalogueHost = win32::FromUtf8(service.Base("catalogue"));
    settings.caFile.clear();

    ShowMainWindow();
    WriteScript("Login=accept\nAccount=张三");
    // An ASSERT, since every row below is built from the token this login stored.
    ASSERT_EQ(RunAgent({"-l"}), 1);
    const std::string issued = win32::Narrow(StoredToken());

    const struct {
        const char* name;
        std::string token;
        int result;
    } cases[] = {
        {"the library's token", issued, QVRS::kResultOk},
        {"made up", "KD2.bWFkZQ.1765700000." + std::string(64, 'a'), 0},
        {"altered account", "KD2.Y" + issued.substr(5), 0},
        {"cut short", issued.substr(0, issued.size() - 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user for each row, so no access token carries over from an earlier row.
        auto user = std::make_shared<CUser>();
        user->SetChannel("default");
        user->SetVantorToken(c.token);
        EXPECT_EQ(CNetworkInterface(settings, L"libcurl.dll").VantorLogin(user), c.result);
        // The access token is set exactly when the login succeeds.
        EXPECT_EQ(user->GetAccessToken().empty(), c.result != QVRS::kResultOk);
    }
}

}  // namespace
