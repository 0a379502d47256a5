// One run of the login agent KDSDK on a thread of its own: the agent is
// started with one switch and waited for without time-out; its exit code 1
// means success. The main window's login flows start runs and wait for their
// threads while they keep pumping the window's messages.
//
// Each run carries its own done flag and result, so a login started inside
// another login's wait never takes or clears the outer run's outcome. The
// run object is shared by the starter and the run's thread; the thread
// handle is closed when the last of them lets go.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class LoginAgentRun {
public:
    // Starts `agentPath` with `agentSwitch` on a new thread. When the agent
    // fails while none of the public hosts resolves, the run sends
    // NetworkError to `window` (the window shows the network-error box) and
    // does not ask for the cover to be removed; `quit` set means the window
    // is closing, and the cover is left as it is then too. Null when the
    // thread cannot be started.
    static std::shared_ptr<LoginAgentRun> Start(const std::wstring& agentPath,
                                                const std::wstring& agentSwitch, HWND window,
                                                const std::atomic<int>* quit);
    ~LoginAgentRun();
    LoginAgentRun(const LoginAgentRun&) = delete;
    LoginAgentRun& operator=(const LoginAgentRun&) = delete;

    // Signalled when the run has ended.
    HANDLE Thread() const { return m_thread; }
    // Set on every outcome (agent not started, wait failed, any exit code).
    bool Done() const { return m_done.load() != 0; }
    // 1 when the agent exited with 1, else 0; 0 until the run is done.
    int Result() const { return m_result.load(); }
    // The login switches ("-l", "-ll", "-s"): the waiting flow removes its
    // cover after the run, unless the run reported the network error or the
    // window was closing.
    bool RemoveCover() const { return m_removeCover.load() != 0; }
    // Ends the agent while it runs, with this exit code (the close path).
    void EndAgent(UINT exitCode);

private:
    LoginAgentRun(std::wstring commandLine, std::wstring agentSwitch, HWND window,
                  const std::atomic<int>* quit);
    static DWORD WINAPI ThreadMain(LPVOID parameter);
    DWORD Run();
    // Starts the agent and waits for it; true when it exited with 1. Sets
    // `offline` when it failed and no public host resolves.
    bool RunAgent(bool* offline);

    const std::wstring m_commandLine;
    const std::wstring m_switch;
    const HWND m_window;
    const std::atomic<int>* const m_quit;
    HANDLE m_thread = nullptr;
    std::atomic<int> m_done{0};
    std::atomic<int> m_result{0};
    std::atomic<int> m_removeCover{0};
    std::mutex m_processLock;
    HANDLE m_process = nullptr;  // guarded by m_processLock; set while the agent runs
};
