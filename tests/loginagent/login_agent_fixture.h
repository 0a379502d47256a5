// A program folder of its own for each test, holding the login agent, the
// stand-in login library and the deployment settings, and a stand-in for the
// main window the agent looks for.
#pragma once

#include <sys/types.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "standin_fixture.h"

class LoginAgentTest : public testsupport::StandinTest {
protected:
    // Bound of every wait for the agent: an agent run takes seconds alone
    // and far longer on a loaded machine with two cores.
    static constexpr std::chrono::seconds kAgentBound{150};

    void SetUp() override;
    void TearDown() override;

    // A window of the main window's class and title (in this process).
    void ShowMainWindow();
    void CloseMainWindow();
    // Lines of the stand-in's scripted answer ([Answer] keys).
    void WriteScript(const std::string& lines);
    // Signs `account` in with the stand-in, as a login of an earlier run.
    void SignIn(const std::string& account);
    bool SignedIn() const;
    // Runs the agent with these arguments and returns its exit code (-1
    // arrives as 255); a run longer than kAgentBound is ended as a hang.
    int RunAgent(const std::vector<std::string>& arguments);
    // Starts the agent without waiting; -1 when it cannot be started.
    pid_t StartAgent(const std::vector<std::string>& arguments);
    // Waits for a started agent to end; its exit code, or -2000 - signal.
    int WaitForAgent(pid_t pid);
    // The library's calls since the last ForgetCalls ("load", "init 0", ...).
    std::vector<std::string> Calls() const;
    // Empties the stand-in's files: script, login state and record.
    void ResetLibrary();

    std::wstring SettingsPath() const;
    std::wstring StoredToken() const;
    void StoreToken(const std::wstring& token);

    const std::string& ProgramFolder() const { return program_; }
    std::string LibraryFolder() const { return Root() + "/kdsdk2"; }

private:
    std::string program_;
    HWND mainWindow_ = nullptr;
};
