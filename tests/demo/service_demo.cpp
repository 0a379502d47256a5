// A small demonstration of the program's service client against the local
// document service (started by scripts/run.sh): the request engine runs the
// upgrade check with the real service calls and prints what came back.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "deploy_settings.h"
#include "network_interface.h"
#include "network_protocol.h"

namespace {

class PrintingObserver : public QVRS::INetworkProtocolObserver {
public:
    PrintingObserver() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~PrintingObserver() { CloseHandle(done_); }

    void OnUserCreated(std::shared_ptr<QVRS::IUser>) override {}
    void OnRequestStart(int request) override { std::printf("request %d started\n", request); }
    void OnRequestResult(int request, int result) override {
        std::printf("request %d ended with result %d\n", request, result);
        SetEvent(done_);
    }
    bool WaitDone(DWORD milliseconds) { return WaitForSingleObject(done_, milliseconds) == 0; }

private:
    HANDLE done_;
};

}  // namespace

int main() {
    const DeploySettings& settings = GetDeploySettings();
    std::printf("service at %s\n", win32::ToUtf8(settings.apiHost).c_str());
    PrintingObserver observer;
    int status = 1;
    {
        QVRS::CNetworkProtocol engine(QVRS::CNetworkInterface::Factory());
        engine.AddObserver(&observer);
        if (engine.Start()) {
            engine.PostRequest(QVRS::ReqUpgrade, QVRS::PostAppend);
            status = observer.WaitDone(60000) ? 0 : 1;
        }
    }
    return status;
}
