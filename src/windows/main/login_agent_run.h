// The runs of the login agent KDSDK. `RunLoginAgent` is the thread routine of
// one run: it starts the agent with one switch, waits for it without
// time-out and takes its exit code (1 means success). The main window's
// login flows start runs and wait for their threads while they keep pumping
// the window's messages.
//
// The program runs one agent at a time: a run whose turn has not come waits
// on its own thread until the agent before it has ended, so two agents never
// write or empty the partner token under each other. Every run starts from
// an empty partner token ([Set] "KDToken"): only a token its own agent wrote
// can be found after it, and a logout leaves none behind.
//
// Each run carries its own done flag and result, so a flow never takes or
// clears another run's outcome. The run object is shared by the starter and
// the run's thread; the thread handle is closed when the last of them lets
// go.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class LoginAgentRun;

// The thread routine of one run; `parameter` is a heap-allocated
// std::shared_ptr<LoginAgentRun>, which the routine takes over. The thread's
// exit code is 1 for success, else 0.
DWORD WINAPI RunLoginAgent(LPVOID parameter);

class LoginAgentRun {
public:
    // Starts `agentPath` with `agentSwitch` on a new thread (`RunLoginAgent`).
    // `settingsPath` is the settings file whose partner token the run
    // empties before its agent starts. When the agent fails while none of the
    // public hosts resolves, the run sends NetworkError to `window` (the
    // window shows the network-error box) and does not ask for the cover to
    // be removed; `quit` set means the window is closing: the cover is left
    // as it is then, and a run whose turn comes after that starts no agent.
    // Null when the thread cannot be started.
    static std::shared_ptr<LoginAgentRun> Start(const std::wstring& agentPath,
                                                const std::wstring& agentSwitch,
                                                const std::wstring& settingsPath, HWND window,
                                                const std::atomic<int>* quit);
    ~LoginAgentRun();
    LoginAgentRun(const LoginAgentRun&) = delete;
    LoginAgentRun& operator=(const LoginAgentRun&) = delete;

    // Signalled when the run has ended.
    HANDLE Thread() const { return m_thread; }
    // Set on every outcome (agent not started, wait failed, any exit code).
    bool Done() const { return m_done.load() != 0; }
    // 1 when the agent exited with 1, else 0; 0 until the run is done. An
    // agent ended from outside (killed, crashed) never reports 1.
    int Result() const { return m_result.load(); }
    // The login switches ("-l", "-ll", "-s"): the waiting flow removes its
    // cover after the run, unless the run reported the network error or the
    // window was closing.
    bool RemoveCover() const { return m_removeCover.load() != 0; }
    // Ends the agent while it runs, with this exit code (the close path).
    void EndAgent(UINT exitCode);

private:
    friend DWORD WINAPI RunLoginAgent(LPVOID parameter);

    LoginAgentRun(std::wstring commandLine, std::wstring agentSwitch, std::wstring settingsPath,
                  HWND window, const std::atomic<int>* quit);
    DWORD Run();
    // Starts the agent and waits for it; true when it exited with 1. Sets
    // `offline` when it failed and no public host resolves.
    bool RunAgent(bool* offline);
    bool Quitting() const { return m_quit && m_quit->load() != 0; }

    const std::wstring m_commandLine;
    const std::wstring m_switch;
    const std::wstring m_settingsPath;
    const HWND m_window;
    const std::atomic<int>* const m_quit;
    HANDLE m_thread = nullptr;
    std::atomic<int> m_done{0};
    std::atomic<int> m_result{0};
    std::atomic<int> m_removeCover{0};
    std::mutex m_processLock;
    HANDLE m_process = nullptr;  // guarded by m_processLock; set while the agent runs
};
