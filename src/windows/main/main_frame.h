// The main program's one top-level window: the catalogue pages in the
// browser control "MainBrowser", the title bar, and the hub that receives the
// request engine's and the downloader's reports and the pages' calls.
//
// Threads: the kit's callbacks and every window operation run on the window's
// own (UI) thread. The browser slots and the page functions run on the
// browser runtime's thread, the start and watchdog threads and the engine's
// and downloader's reports on threads of their own: they read and write only
// the atomics and the lock-guarded texts below and reach the window by
// posting messages (frame_message.h).
#pragma once

#include <duilib/UIlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser_slots.h"
#include "cef_browser_ui.h"
#include "download_answers.h"
#include "download_record.h"
#include "downloader.h"
#include "korvix_lock.h"
#include "network_protocol.h"
#include "user_manage.h"

class CDownProgress;
class LoginAgentRun;
class CMyDetailFrame;
class CMyOrderFrame;
class CUserDetail;
class CStartUp;

// The VIP badge over the head picture: the member mark for any non-zero
// flag, the plain mark for 0.
LPCTSTR GetVipImageAttr(int vip);

// Installs the download-record store in the application globals unless one
// is there already. On the window's thread.
void OpenDownloadRecords();

// One document download in progress, kept by file id from the page's
// "downFile" until its transfer ends or it is refused or fails.
struct DownFileInfo {
    int fileId = 0;
    std::wstring fileName;    // the page's "filename"
    std::wstring pictureUrl;  // the address answer's "thumb"
    std::wstring fileUrl;     // the address answer's "file"
    std::wstring priceType;   // the page's "expensesType", such as "免费"
    std::wstring namePath;    // where the page's name would lie (logged only)
    std::wstring targetPath;  // the file the downloader writes; empty until the address came
    std::wstring user;        // the signed-in user's id when it was asked for
};

class CqvrsWorkFrame : public DuiLib::WindowImplBase,
                       public ISetHandleSolt,
                       public DuiLib::ILifeSpanHandleSlot,
                       public DuiLib::ILoadHandleSlot,
                       public QVRS::INetworkProtocolObserver,
                       public QVRS::IDownloaderObserver {
public:
    // Bounds of the waits that must not hang the program. The splash waits
    // so long for the first load; the window then waits on its own page.
    static constexpr DWORD kSplashWaitMs = 20000;
    static constexpr DWORD kThreadJoinMs = 5000;
    static constexpr ULONGLONG kSplashRewindMs = 3000;

    static CqvrsWorkFrame* GetInstance();
    // Creates, centres and focuses the window and runs its modal loop, the
    // program's message loop.
    UINT CreateAndShowModal();

    // Kit overrides.
    LPCTSTR GetWindowClassName() const override { return L"QvrsWorkFrameWndClassKD"; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    // Browser slots.
    DuiLib::ILoadHandleSlot* GetLoadHandleSlot(std::wstring control_name) override;
    DuiLib::ILifeSpanHandleSlot* GetLifeSpanHandleSlot(std::wstring control_name) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     CefLoadHandler::ErrorCode errorCode, const CefString& errorText,
                     const CefString& failedUrl) override;

    // Request engine reports.
    void OnUserCreated(std::shared_ptr<QVRS::IUser> user) override;
    void OnRequestStart(int request) override;
    void OnRequestResult(int request, int result) override;

    // Downloader reports (on its worker threads).
    int OnDownloadStart(std::shared_ptr<QVRS::DownloaderTask> task) override;
    int OnDownloadProgress(std::shared_ptr<QVRS::DownloaderTask> task) override;
    int OnDownloadFinish(std::shared_ptr<QVRS::DownloaderTask> task) override;

    // Page functions ("CallFunction" and "CallRequest", "RegisterRequest").
    CefRefPtr<CefValue> OnCallFunction(CefRefPtr<CefListValue> args);
    CefRefPtr<CefValue> OnRegisterRequest(CefRefPtr<CefListValue> args);

    // The page windows: membership (flag 1: also for a member), user-detail
    // card, orders, download list, user centre.
    int OpenMemberWindow(int flag);
    int OpenUserDetailWindow();
    int OpenOrderWindow();
    int OpenDownloadListWindow();
    int OpenMyDetailWindow();

    // The exit question; answered yes, the window closes. True for yes.
    bool ConfirmExit();

    // Exit clean-up, after the message loop: stops the downloader and waits
    // for its workers (an unfinished transfer removes its partial file),
    // then records every download that finished and was not yet recorded.
    void EndDownloadsAtExit();

    // Login flows (UI thread). The interactive login: 1 when signed in
    // already or by its agent's run, else 0 (also when another login runs:
    // this one is then taken up after it, if still needed).
    int Login();
    // Before the membership window: a fresh partner token when the stored
    // one is missing or at least an hour old. 0 when none was needed, else
    // 1 for a refreshed token and 0 for a failed refresh.
    int RefreshLoginToken();
    // The partner library's logout, waited for (any thread; the UI thread
    // keeps its messages running meanwhile).
    void PartnerLogout();

    // Update flow: the check after the first load, the menu's check (which
    // says so when nothing is newer), the question (1 yes, 0 no) and the
    // start of the package (1 when it runs; the program then quits).
    void StartUpdateCheck();
    void CheckForUpdateByUser();
    int AskUpgrade();
    int StartUpdater(const std::wstring& packagePath);

    // Shared state (progress windows by file id, the shown document id).
    void AddProgressWnd(int fileId, CDownProgress* window);
    void RemoveProgressWnd(int fileId);
    CDownProgress* FindProgressWnd(int fileId);
    int ShownProgressId() const { return m_shownProgressId.load(); }
    // From a download worker: the progress window of that file id hears of
    // the report on the window's thread, when it is still open then.
    void PostDownloadProgress(int fileId, int percent, const std::wstring& path);
    void SetVipHead(int vip);

    CUserManage* UserManage() const { return m_pUserManage.get(); }
    QVRS::INetworkProtocol* Network() const { return m_pNetwork.get(); }
    CCefBrowserUI* MainBrowser() const { return m_pBrowser; }
    // The page folder of "getDownloadDir" / "openDownloadDir".
    std::wstring PageFolder();

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Main.xml"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<DuiLib::UILIB_RESOURCETYPE>(-1);
    }
    DuiLib::CDuiString GetZIPFileName() const override { return L"skin.zip"; }

private:
    CqvrsWorkFrame();
    ~CqvrsWorkFrame() override;

    // Start and watchdog threads.
    static DWORD WINAPI LoadWatchThread(LPVOID parameter);
    static DWORD WINAPI BrowserWatchdogThread(LPVOID parameter);
    void RunLoadWatch();
    void RunBrowserWatchdog();
    // Quit flag, events, bounded joins; no thread is terminated.
    void StopThreads();
    static DWORD WINAPI UpdateCheckThread(LPVOID parameter);
    void RestartBrowserWatchdog();

    // Update flow pieces: the check's result (request thread), FrameMessage
    // Upgrade and the message of a check that found nothing newer.
    void OnUpgradeCheckResult(int result);
    LRESULT OnUpgrade(WPARAM kind, LPARAM packagePath);
    void ShowUpToDate();
    void TellUpdateFailed(const wchar_t* text);

    // Handlers of the window's own thread.
    void OnBrowserCreated();
    void OnPageLoadEnded(const std::wstring& url, bool firstLoad);
    void OnStartLoadFailed();
    void OnStartPageLoaded();
    void OnSplashWaitOver();
    void BeginSplashLastPass(CStartUp* splash);
    // The database, the silent login and the update check: once, at the
    // first load that succeeds.
    void RunStartUpSteps();
    void OnSplashRewindTick();
    void FinishSplash();
    // Shows the window with the browser's view in place.
    void ShowMainWindow();
    void RepaintBrowserView();
    void OnRecreateBrowser();
    void OnCloseWindow();
    void OnCopyData(const COPYDATASTRUCT* data);
    // Asks under the cover; true for yes.
    bool AskExitQuestion();
    void OnMouseMoveOverMenu();
    void OnNetworkError();
    void OnUserStateChanged(LPARAM signedOut);
    void OnDownloadStarted(int taskId);
    void OnMainWindowMoved(WPARAM wParam, LPARAM lParam);
    void FocusMainBrowser();
    // Width of a text in the window's font 0.
    int TextWidth(const std::wstring& text);
    // A progress report posted by a download worker: handed to the window
    // of that file id while it is open.
    void DeliverDownloadProgress(int fileId, LPARAM report);
    void ShowContactCard(bool show, const DuiLib::TNotifyUI& msg);
    void RegisterPageFunctions();
    void SelectTab(int index);
    void PlaceBrowserBelowTitle();
    void LoadHome();
    void PostLoadAddress(const std::wstring& url);

    // Login flow pieces (main_frame_login.cpp).
    int SilentLogin();
    void AutoLogin();
    // The partner token the agent left, handed to the user and stamped;
    // false when there is no user or no whole token.
    bool LoadLoginToken();
    void ApplyUserInfo(const std::wstring& text, int quiet);
    std::shared_ptr<LoginAgentRun> StartLoginAgent(const wchar_t* agentSwitch);
    // A login flow's running mark, held for the flow's whole run; when it
    // goes, a login asked for meanwhile is posted if the user is still
    // signed out.
    class LoginFlowMark {
    public:
        explicit LoginFlowMark(CqvrsWorkFrame& frame);
        ~LoginFlowMark();
        LoginFlowMark(const LoginFlowMark&) = delete;
        LoginFlowMark& operator=(const LoginFlowMark&) = delete;

    private:
        CqvrsWorkFrame& m_frame;
    };
    // Pumps until the run has ended (false when the quit message came),
    // then removes the cover when the run asks for it.
    bool WaitForAgentRun(LoginAgentRun& run);
    // After request 2 was posted: pumps until an answer newer than `before`
    // arrived (false when the quit message came).
    bool WaitForLoginAnswer(unsigned before);
    // Token loaded, request 2 answered, record applied (nothing when the
    // agent left no token).
    void CompletePartnerLogin();
    // Request 2's answer, on the engine's thread.
    void OnPartnerLoginResult(int result);
    void EndInteractiveLoginAgent();
    std::shared_ptr<LoginAgentRun> LastPartnerLogout();
    // The automatic login that arrived while the exit question was open,
    // once the question was answered no.
    void ResumeDeferredAutoLogin();

    // Page function pieces.
    void OnLoadCompleteNotice();

    // Download flow (main_frame_download.cpp).
    CefRefPtr<CefValue> OnDownFile(const std::string& params);
    // Queues the document's allowance request; false when it is already in
    // flight. Any thread.
    bool StartDocumentDownload(const download_answers::DownFileRequest& request);
    // After a sign-in: the download asked for while signed out.
    void ResumeDeferredDownload();
    // Request 16 and 17 results on the request thread; true when the
    // failure of the request lost a download of the user.
    bool OnDownloadRequestResult(int request, bool success);
    // The window's thread.
    void OnDownloadNotice(WPARAM kind, LPARAM text);
    void OnAllowanceAnswer(const QVRS::DownInfo& answer);
    void OnAddressAnswer(const std::string& text);
    // Message 1680: the record is stored, then the card shows it.
    void OnDownloadFinished(const DownloadRecord& record);
    // Stores the finished downloads' records waiting to be recorded.
    void StoreFinishedDownloads();
    // Ends a download of the map: its task and its pending entry go.
    bool RemoveDownloadTask(int fileId);
    void PostDownloadNotice(int kind, const std::wstring& text);
    CefRefPtr<CefValue> GetDownloadDirReply();
    void OpenPageFolder();

    // Addresses shared between the browser's thread and the window's thread.
    std::wstring HomeAddress();

    std::unique_ptr<CUserManage> m_pUserManage;
    std::unique_ptr<QVRS::CNetworkProtocol> m_pNetwork;

    DuiLib::CTabLayoutUI* m_pTab = nullptr;
    CCefBrowserUI* m_pBrowser = nullptr;
    DuiLib::CControlUI* m_pBrowserPan = nullptr;
    DuiLib::CButtonUI* m_pUserName = nullptr;
    DuiLib::CButtonUI* m_pHead = nullptr;
    DuiLib::CButtonUI* m_pPersonal = nullptr;
    DuiLib::CButtonUI* m_pMenuBtn = nullptr;
    DuiLib::CButtonUI* m_pMember = nullptr;

    std::atomic<DWORD> m_lastDownloadCall{0};
    Korvix::CLock m_taskLock;
    std::map<int, DownFileInfo> m_tasks;  // guarded by m_taskLock
    // Finished downloads not yet recorded: kept here, not only in their
    // posted message, so that a message still queued when the program ends
    // loses no record.
    std::mutex m_finishedLock;
    std::vector<DownloadRecord> m_finishedRecords;  // guarded by m_finishedLock
    // The one download asked for while signed out, waiting for the sign-in.
    std::unique_ptr<download_answers::DownFileRequest> m_deferredDownload;  // m_taskLock

    // Load failed, page loaded, quit (auto-reset).
    HANDLE m_hStartEvents[3] = {nullptr, nullptr, nullptr};
    HANDLE m_hWatchdogStop = nullptr;
    HANDLE m_hLoadWatchThread = nullptr;
    HANDLE m_hWatchdogThread = nullptr;

    std::mutex m_addressLock;
    std::wstring m_homeAddress;      // guarded by m_addressLock
    std::wstring m_reloadAddress;    // guarded by m_addressLock
    std::wstring m_lastListAddress;  // guarded by m_addressLock
    std::wstring m_pageFolder;       // guarded by m_addressLock
    int m_reloadNoticeCount = 0;     // guarded by m_addressLock

    std::atomic<int> m_firstLoad{1};
    std::atomic<int> m_quit{0};
    std::atomic<int> m_pageLoaded{0};
    std::atomic<int> m_manualUpdate{0};
    std::atomic<int> m_shownProgressId{-1};
    bool m_exitQuestionOpen = false;   // UI thread only
    bool m_autoLoginDeferred = false;  // UI thread only

    // A login flow (silent, interactive or refresh) runs (UI thread only).
    bool m_loginRunning = false;
    // An interactive login was asked for while another login flow ran.
    bool m_loginWanted = false;
    // The interactive login's agent run while it runs (UI thread only).
    std::shared_ptr<LoginAgentRun> m_interactiveLogin;
    // Answers to request 2 so far; each answer, whatever its code, adds one.
    std::atomic<unsigned> m_loginAnswers{0};
    // Answers that refused the login (100014). Their sign-out starts a new
    // login, which may run inside the wait for the refused answer and
    // applies and reports its own record.
    std::atomic<unsigned> m_loginRefusals{0};
    // The latest partner logout run (started on any thread).
    std::mutex m_partnerLogoutLock;
    std::shared_ptr<LoginAgentRun> m_lastPartnerLogout;  // guarded by m_partnerLogoutLock

    // Progress windows by file id, under the spin word.
    volatile LONG m_progressSpin = 0;
    std::map<int, CDownProgress*> m_progressWnds;

    // The kept page windows, made on their first opening (UI thread only).
    CUserDetail* m_pUserDetail = nullptr;
    CMyOrderFrame* m_pOrderWindow = nullptr;
    CMyDetailFrame* m_pMyDetail = nullptr;

    // The splash's last pass: what follows once it shows its first frame.
    bool m_splashAfterLoad = false;
    ULONGLONG m_splashRewindStart = 0;
    // The start-up steps have run (UI thread only).
    bool m_startUpStepsDone = false;
};
