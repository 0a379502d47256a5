// The main window's login flows, all on the window's own thread: the silent
// login after the first page load, the interactive login, the token refresh
// before the membership window, the partner logout and the application of
// the user's record. The partner's login library is driven by the login
// agent (login_agent_run.h); its token goes to the service as request 2,
// whose answer arrives through OnRequestResult on the engine's thread.
//
// The flows wait inside nested message loops, so other handlers (a new login
// request included) may run meanwhile. One login flow runs at a time: its
// running mark is set before its first wait. A login asked for while one
// runs is not started inside it (the running flow could not go on before
// the new one ended); it is taken up once the running flow has ended, and
// only when the user is still signed out then. Every wait ends on each
// outcome: a run's own done flag is set however the agent ended, and every
// answer to request 2 counts, whatever its code.
#include <ctime>

#include "app_globals.h"
#include "cover.h"
#include "debug_log.h"
#include "deploy_settings.h"
#include "frame_message.h"
#include "login_agent_run.h"
#include "login_token_age.h"
#include "main_frame.h"
#include "message_pump.h"
#include "scrambled_ini_file.h"
#include "statistics_client.h"
#include "text_convert.h"
#include "user_record_copy.h"

namespace {

constexpr wchar_t kSetSection[] = L"Set";
constexpr wchar_t kUserSection[] = L"UserInfo";
// The agent hands on no partner token shorter than this.
constexpr size_t kMinimumTokenBytes = 10;

}  // namespace

std::shared_ptr<LoginAgentRun> CqvrsWorkFrame::StartLoginAgent(const wchar_t* agentSwitch) {
    CAppGlobals& globals = AppGlobals();
    return LoginAgentRun::Start(globals.GetLoginAgentPath(), agentSwitch, globals.GetConfigPath(),
                                m_hWnd, &m_quit);
}

CqvrsWorkFrame::LoginFlowMark::LoginFlowMark(CqvrsWorkFrame& frame) : m_frame(frame) {
    m_frame.m_loginRunning = true;
}

CqvrsWorkFrame::LoginFlowMark::~LoginFlowMark() {
    m_frame.m_loginRunning = false;
    if (!m_frame.m_loginWanted) return;
    m_frame.m_loginWanted = false;
    // The login asked for meanwhile, unless the flow that just ended has
    // signed the user in.
    if (!AppGlobals().GetSignedIn() && !m_frame.m_quit)
        ::PostMessageW(m_frame.m_hWnd, FrameMessage::Login, 0, 0);
}

bool CqvrsWorkFrame::WaitForAgentRun(LoginAgentRun& run) {
    const bool ended = PumpMessagesUntil([&run] { return run.Done(); }, run.Thread());
    if (ended && run.RemoveCover()) ShowCoverWindow(m_hWnd, false);
    return ended;
}

bool CqvrsWorkFrame::WaitForLoginAnswer(unsigned before) {
    return PumpMessagesUntil([this, before] { return m_loginAnswers.load() != before; });
}

bool CqvrsWorkFrame::LoadLoginToken() {
    std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser();
    if (!user) return false;
    const std::wstring settings = AppGlobals().GetConfigPath();
    const std::string token =
        WideToGbk(ScrambledIniFile::ReadConfigString(kSetSection, L"KDToken", settings));
    // Every run starts from an empty token: an agent that ended with 1
    // without writing one leaves it short.
    if (token.size() < kMinimumTokenBytes) return false;
    user->SetVantorToken(token);
    ScrambledIniFile::WriteConfigString(
        kSetSection, L"KDToken_Time",
        std::to_wstring(static_cast<std::int64_t>(std::time(nullptr))), settings);
    return true;
}

void CqvrsWorkFrame::CompletePartnerLogin() {
    if (!LoadLoginToken()) return;
    const unsigned before = m_loginAnswers.load();
    const unsigned refusalsBefore = m_loginRefusals.load();
    m_pNetwork->PostRequest(QVRS::ReqVantorLogin, QVRS::PostFront);
    if (!WaitForLoginAnswer(before)) return;
    // A refused login is not applied here: the new login its sign-out
    // started applies (and counts) the record, maybe already done inside
    // the wait above; applying it here as well would count it twice.
    if (m_loginRefusals.load() != refusalsBefore) return;
    ApplyUserInfo(L"", 0);
}

int CqvrsWorkFrame::SilentLogin() {
    // A login that runs already brings the token this one would fetch.
    if (m_loginRunning) return 0;
    LoginFlowMark mark(*this);
    std::shared_ptr<LoginAgentRun> run = StartLoginAgent(L"-s");
    if (!run || !WaitForAgentRun(*run)) return 0;
    if (run->Result() == 1 && !AppGlobals().GetSignedIn()) CompletePartnerLogin();
    return run->Result();
}

void CqvrsWorkFrame::AutoLogin() {
    // Run inside the exit question's loop, the login's own wait would keep
    // that question from returning after it was answered: the login waits
    // for the answer instead.
    if (m_exitQuestionOpen) {
        m_autoLoginDeferred = true;
        return;
    }
    // A login that runs already is the start-up login's too: it applies
    // and reports the record when it signs the user in.
    if (m_loginRunning) return;
    SilentLogin();
    // A silent login that signed the user in has applied the record and
    // reported the login already; applying it again would count the login
    // twice.
    if (AppGlobals().GetSignedIn()) return;
    ApplyUserInfo(
        ScrambledIniFile::ReadConfigString(kUserSection, L"userlist", AppGlobals().GetConfigPath()),
        0);
}

int CqvrsWorkFrame::Login() {
    if (m_loginRunning) {
        m_loginWanted = true;
        ::SetForegroundWindow(m_hWnd);
        return 0;
    }
    if (AppGlobals().GetSignedIn()) return 1;
    LoginFlowMark mark(*this);
    ShowCoverWindow(m_hWnd, true);
    ::EnableWindow(m_hWnd, FALSE);
    // A new login right after a sign-out (an expired login) starts once the
    // partner's logout is through; else it would find the old partner login.
    if (std::shared_ptr<LoginAgentRun> logout = LastPartnerLogout())
        PumpMessagesUntil([&logout] { return logout->Done(); }, logout->Thread());
    std::shared_ptr<LoginAgentRun> run;
    if (!AppGlobals().GetSignedIn() && !m_quit) run = StartLoginAgent(L"-l");
    int result = 0;
    if (run) {
        m_interactiveLogin = run;
        if (WaitForAgentRun(*run) && run->Result() == 1) {
            CompletePartnerLogin();
            // A partner login the service refused is no login: what the
            // caller opens next needs the user signed in.
            result = AppGlobals().GetSignedIn() ? 1 : 0;
        }
        m_interactiveLogin.reset();
    } else {
        ShowCoverWindow(m_hWnd, false);
    }
    ::SetForegroundWindow(m_hWnd);
    ::EnableWindow(m_hWnd, TRUE);
    return result;
}

int CqvrsWorkFrame::RefreshLoginToken() {
    const std::wstring stamp = ScrambledIniFile::ReadConfigString(kSetSection, L"KDToken_Time",
                                                                  AppGlobals().GetConfigPath());
    if (!LoginTokenNeedsRefresh(stamp, static_cast<std::int64_t>(std::time(nullptr)))) return 0;
    // A login that runs already fetches a fresh token.
    if (m_loginRunning) return 0;
    LoginFlowMark mark(*this);
    std::shared_ptr<LoginAgentRun> run = StartLoginAgent(L"-s");
    if (!run || !WaitForAgentRun(*run)) return 0;
    return run->Result() == 1 && LoadLoginToken() ? 1 : 0;
}

void CqvrsWorkFrame::PartnerLogout() {
    std::shared_ptr<LoginAgentRun> run = StartLoginAgent(L"-o");
    if (!run) return;
    {
        std::lock_guard lock(m_partnerLogoutLock);
        m_lastPartnerLogout = run;
    }
    // The run sends to the window's thread when the network is down: that
    // thread keeps handling messages while it waits.
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId())
        PumpMessagesUntil([&run] { return run->Done(); }, run->Thread());
    else
        ::WaitForSingleObject(run->Thread(), INFINITE);
}

std::shared_ptr<LoginAgentRun> CqvrsWorkFrame::LastPartnerLogout() {
    std::lock_guard lock(m_partnerLogoutLock);
    return m_lastPartnerLogout;
}

void CqvrsWorkFrame::ResumeDeferredAutoLogin() {
    if (!m_autoLoginDeferred) return;
    m_autoLoginDeferred = false;
    ::PostMessageW(m_hWnd, FrameMessage::AutoLogin, 0, 0);
}

void CqvrsWorkFrame::EndInteractiveLoginAgent() {
    if (!m_interactiveLogin || m_interactiveLogin->Done()) return;
    m_interactiveLogin->EndAgent(30000);
}

// On the engine's thread.
void CqvrsWorkFrame::OnPartnerLoginResult(int result) {
    if (result == 100014) {
        // The refusal's logout and new login are under way already.
        ++m_loginRefusals;
        ++m_loginAnswers;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
        return;
    }
    ::PostMessageW(m_hWnd, HideCoverMessage, 0, 0);
    if (result != 1) PartnerLogout();
    ++m_loginAnswers;
    // Wakes a login waiting for the answer at once.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void CqvrsWorkFrame::ApplyUserInfo(const std::wstring&, int quiet) {
    CAppGlobals& globals = AppGlobals();
    std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser();
    if (!user) {
        DebugLogW(L"m_pUserManage->GetIUser为空");
        return;
    }
    QVRS::UserRecord record;
    user->GetUserRecord(record);
    SignedInUserCopy copy = globals.GetUserCopy();
    CopyUserRecord(record, copy);
    globals.SetUserCopy(copy);
    // Nobody signed in: nothing is written and the state stays.
    if (record.access_token.empty()) return;

    const std::wstring settings = globals.GetConfigPath();
    auto write = [&settings](const wchar_t* key, const std::wstring& value) {
        ScrambledIniFile::WriteConfigString(kUserSection, key, value, settings);
    };
    write(L"nRemember", std::to_wstring(copy.remember));
    write(L"bvip", std::to_wstring(copy.vip));
    write(L"response_time", std::to_wstring(copy.responseTime));
    write(L"token_access", Utf8ToCString(copy.accessToken));
    write(L"user_pic", Utf8ToCString(copy.picture));
    write(L"user_name", Utf8ToCString(copy.userName));
    write(L"user_id", Utf8ToCString(copy.userId));

    if (quiet == 0) user->SetAccessToken(copy.accessToken);
    globals.SetSignedIn(1);
    if (quiet == 0) {
        if (StatisticsClient* statistics = globals.GetStatistics())
            statistics->AddInfo(GetDeploySettings().loginEvent.c_str(), L"Folioka办公登陆");
    }
    ::SendMessageW(m_hWnd, UserStateChanged, 0, 0);
}
