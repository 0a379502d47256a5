/*
 * Builds the agent's command line, starts one thread per run and, on that thread, runs one agent
 * after another under a process-wide lock. The thread owns a heap-allocated `shared_ptr` to its
 * run, so the run outlives the starter's interest until the thread returns. While the agent runs,
 * its process handle is published under `m_processLock`, which lets `EndAgent` on another thread
 * terminate it. When the agent is over, the result and the cover flag are stored before the done
 * flag, so a flow that sees `Done` reads final values.
 */
#include "login_agent_run.h"

#include <vector>

#include "frame_message.h"
#include "process_window_utils.h"
#include "scrambled_ini_file.h"

namespace {

// Command lines this long or longer are refused before any process starts; the count includes the
// added quotes.
constexpr size_t kMaxCommandLineChars = 3072;
constexpr DWORD kAgentSucceeded = 1;

// Held by a run from before its agent starts until the agent has ended.
std::mutex& OneAgentAtATime() {
    // A function-local static, built on first use and shared by every run in the process.
    static std::mutex lock;
    return lock;
}

// Compared without regard to case, so "-L" or "-LL" count as well.
bool IsLoginSwitch(const std::wstring& agentSwitch) {
    return _wcsicmp(agentSwitch.c_str(), L"-l") == 0 ||
           _wcsicmp(agentSwitch.c_str(), L"-ll") == 0 || _wcsicmp(agentSwitch.c_str(), L"-s") == 0;
}

}  // namespace

std::shared_ptr<LoginAgentRun> LoginAgentRun::Start(const std::wstring& agentPath,
                                                    const std::wstring& agentSwitch,
                                                    const std::wstring& settingsPath, HWND window,
                                                    const std::atomic<int>* quit) {
    // Both parts are quoted, so a path with spaces stays one token: agent C:\a b\agent.exe with -l
    // gives "C:\a b\agent.exe" "-l".
    std::wstring commandLine = L"\"" + agentPath + L"\" \"" + agentSwitch + L"\"";
    std::shared_ptr<LoginAgentRun> run(
        new LoginAgentRun(std::move(commandLine), agentSwitch, settingsPath, window, quit));
    // The thread holds its own reference until it ends.
    auto* threadReference = new std::shared_ptr<LoginAgentRun>(run);
    // Flags 0 start the thread at once, so `Run` may already be under way before `Start` returns.
    run->m_thread = ::CreateThread(nullptr, 0, RunLoginAgent, threadReference, 0, nullptr);
    if (!run->m_thread) {
        // The thread never took the reference, so it is freed here; the run itself goes when `run`
        // leaves scope.
        delete threadReference;
        return nullptr;
    }
    return run;
}

LoginAgentRun::LoginAgentRun(std::wstring commandLine, std::wstring agentSwitch,
                             std::wstring settingsPath, HWND window, const std::atomic<int>* quit)
    : m_commandLine(std::move(commandLine)),
      m_switch(std::move(agentSwitch)),
      m_settingsPath(std::move(settingsPath)),
      m_window(window),
      m_quit(quit) {}

// Runs when the last reference goes, which may be the thread's own reference as its routine
// returns.
LoginAgentRun::~LoginAgentRun() {
    if (m_thread) ::CloseHandle(m_thread);
}

DWORD WINAPI RunLoginAgent(LPVOID parameter) {
    // Takes over the heap reference; it is released when the routine returns, which may destroy
    // the run.
    std::unique_ptr<std::shared_ptr<LoginAgentRun>> self(
        static_cast<std::shared_ptr<LoginAgentRun>*>(parameter));
    // Named so that thread lists and debuggers tell the agent's runs apart.
    ::SetThreadDescription(::GetCurrentThread(), L"RunLoginAgent");
    return (*self)->Run();
}

DWORD LoginAgentRun::Run() {
    bool offline = false;
    bool succeeded = false;
    {
        // Held across the whole agent run, its wait included; a waiting run reads `Quitting` only
        // once its turn has come.
        std::lock_guard turn(OneAgentAtATime());
        if (!Quitting()) {
            // The token of an earlier login must not be taken for this one's.
            ScrambledIniFile::WriteConfigString(L"Set", L"KDToken", L"", m_settingsPath);
            succeeded = RunAgent(&offline);
        }
    }
    m_result = succeeded ? 1 : 0;
    // Written only for the login switches; for any other switch the cover flag stays 0.
    if (IsLoginSwitch(m_switch)) m_removeCover = !offline && !Quitting() ? 1 : 0;
    // Set last, after the result and the cover flag.
    m_done = 1;
    return succeeded ? 1 : 0;
}

bool LoginAgentRun::RunAgent(bool* offline) {
    if (m_commandLine.size() >= kMaxCommandLineChars) return false;
    // A writable copy, because CreateProcessW may modify the command-line buffer it is given.
    std::vector<wchar_t> commandLine(m_commandLine.begin(), m_commandLine.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name the first quoted token names the program; handles are not inherited
    // and no console window appears.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    {
        std::lock_guard lock(m_processLock);
        // Published so that `EndAgent` can reach the running agent.
        m_process = process.hProcess;
    }
    DWORD exitCode = 0;
    // True only when the wait ended with the process signalled and its exit code could be read.
    const bool ended = ::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       ::GetExitCodeProcess(process.hProcess, &exitCode);
    {
        std::lock_guard lock(m_processLock);
        // Cleared before the handle is closed, so `EndAgent` never uses a closed handle.
        m_process = nullptr;
    }
    ::CloseHandle(process.hProcess);
    if (!ended) return false;
    if (exitCode == kAgentSucceeded) return true;
    // Any exit code but 1 leads here; the network error is reported only when public hosts fail to
    // resolve. SendMessageW blocks this thread until the window's thread has handled the message.
    if (!CanResolvePublicHosts()) {
        *offline = true;
        ::SendMessageW(m_window, NetworkError, 0, 0);
    }
    return false;
}

void LoginAgentRun::EndAgent(UINT exitCode) {
    // The lock keeps the handle from being cleared and closed between the check and the call;
    // before the agent starts and after it ends, nothing happens.
    std::lock_guard lock(m_processLock);
    if (m_process) ::TerminateProcess(m_process, exitCode);
}
