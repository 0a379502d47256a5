// The main window's download flow: a page's "downFile", the allowance
// (request 17), the document address (request 16), the transfer by the
// downloader, the record of the finished download, its report (request 18)
// and the notices.
//
// Every download is kept in the task map by its file id, and everything
// that comes back (an allowance, an address, a lost request, a downloader
// report) is matched to its download by that id. The task lock guards only
// the map and the deferred request: nothing is posted, sent, requested or
// deleted while it is held. Worker threads reach the window by posting.
#include <ctime>
#include <memory>

#include "app_globals.h"
#include "cover.h"
#include "debug_log.h"
#include "down_progress.h"
#include "download_file_name.h"
#include "download_record.h"
#include "download_task_ids.h"
#include "easy_curl_download.h"
#include "file_utils.h"
#include "frame_message.h"
#include "main_frame.h"
#include "msg_wnd.h"
#include "msg_wnd2.h"
#include "path_utils.h"
#include "text_convert.h"

namespace {

constexpr wchar_t kFree[] = L"免费";
constexpr size_t kMaxNoticeChars = 1024;

using download_answers::DownFileRequest;

// The clock of the call gate: the low 32 bits of the seconds since 1970.
DWORD NowSeconds() { return static_cast<DWORD>(std::time(nullptr)); }

CefRefPtr<CefValue> Reply(const wchar_t* text) {
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetString(text);
    return value;
}

// An address as the log may show it: query values and user information
// masked, so signed addresses and tokens never reach a log.
std::wstring LoggedAddress(const std::wstring& url) {
    return Korvix::NarrowToWide(MaskAddressForLog(Korvix::WideToNarrow(url, CP_UTF8)), CP_UTF8);
}

std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && ::_wcsicmp(a.c_str(), b.c_str()) == 0;
}

std::wstring DoubleBackslashes(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        out += c;
        if (c == L'\\') out += L'\\';
    }
    return out;
}

template <typename T>
void PostOwned(HWND window, UINT message, WPARAM wParam, T* object) {
    if (!::PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(object))) delete object;
}

}  // namespace

// On the browser runtime's thread.
CefRefPtr<CefValue> CqvrsWorkFrame::OnDownFile(const std::string& params) {
    if (!AppGlobals().GetSignedIn()) {
        // The login starts; the document is asked for once the user has
        // signed in (the latest such request only).
        DownFileRequest request;
        if (download_answers::ParseDownFileRequest(params, request)) {
            Korvix::CAutoLock lock(&m_taskLock);
            m_deferredDownload = std::make_unique<DownFileRequest>(request);
        }
        ::PostMessageW(m_hWnd, FrameMessage::Login, 0, 0);
        return Reply(L"SUSS");
    }
    const DWORD now = NowSeconds();
    // Whole seconds: a call in the same or the next second as the last
    // accepted one is too soon.
    if (now - m_lastDownloadCall.load() <= 1) return Reply(L"fail");
    if (!m_pageLoaded) {
        PostDownloadNotice(NoticeAlways, L"网页尚未加载完成，稍后下载");
        return Reply(L"fail");
    }
    m_lastDownloadCall = now;
    DownFileRequest request;
    if (!download_answers::ParseDownFileRequest(params, request)) return Reply(L"fail");
    StartDocumentDownload(request);
    return Reply(L"SUSS");
}

bool CqvrsWorkFrame::StartDocumentDownload(const DownFileRequest& request) {
    std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser();
    if (!user) return false;
    CAppGlobals& globals = AppGlobals();
    DownFileInfo task;
    task.fileId = request.fileId;
    task.fileName = request.fileName;
    task.priceType = request.priceType;
    task.namePath = WithBackslash(globals.GetDownloadPath()) +
                    download_file_name::SafeBaseName(request.fileName);
    task.user = GbkToWide(globals.GetUserCopy().userId);
    bool added = false;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        added = m_tasks.emplace(request.fileId, task).second;
    }
    if (!added) {
        PostDownloadNotice(MessageWhileCardShown, L"已添加到下载");
        return false;
    }
    std::wstring notice = L"已加入下载队列[" +
                          std::to_wstring(m_pUserManage->GetPendingDownloadCount() + 1) +
                          L"]，请稍等……";
    if (notice.size() > kMaxNoticeChars) notice.resize(kMaxNoticeChars);
    PostDownloadNotice(NoticeUnlessCardShown, notice);

    QVRS::DownInfo info;
    info.price_type = WideToGbk(request.priceType);
    info.file_name = WideToGbk(request.fileName);
    info.file_id = request.fileId;
    info.access_token = user->GetAccessToken();
    QVRS::PendingDownload pending;
    pending.file_id = request.fileId;
    pending.price_type = info.price_type;
    m_pUserManage->PushPendingDownload(pending);
    user->PushDownInfoRequest(info);
    m_pNetwork->PostRequest(QVRS::ReqDownInfo, QVRS::PostAppend);
    return true;
}

// On the window's thread, after a sign-in.
void CqvrsWorkFrame::ResumeDeferredDownload() {
    std::unique_ptr<DownFileRequest> request;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        request.swap(m_deferredDownload);
    }
    if (!request || !AppGlobals().GetSignedIn()) return;
    m_lastDownloadCall = NowSeconds();
    StartDocumentDownload(*request);
}

bool CqvrsWorkFrame::RemoveDownloadTask(int fileId) {
    bool removed = false;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        removed = m_tasks.erase(fileId) > 0;
    }
    m_pUserManage->RemovePendingDownload(fileId);
    return removed;
}

void CqvrsWorkFrame::PostDownloadNotice(int kind, const std::wstring& text) {
    PostOwned(m_hWnd, DownloadNoticeMessage, static_cast<WPARAM>(kind), new std::wstring(text));
}

void CqvrsWorkFrame::OnDownloadNotice(WPARAM kind, LPARAM lParam) {
    std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
    const bool cardShown = ::IsWindowVisible(CMsgWnd2::GetInstance()->GetHWND()) != FALSE;
    if (kind == MessageWhileCardShown && cardShown)
        ShowMessageWnd(m_hWnd, L"下载提示", *text);
    else if (kind != NoticeUnlessCardShown || !cardShown)
        ShowNoticeWnd(m_hWnd, *text);
}

// On the request thread, right after request 16 or 17 ended: the answers
// travel with their messages, and the downloads a failed request lost (it
// took their records out and stored no answer) end here, each by its id.
bool CqvrsWorkFrame::OnDownloadRequestResult(int request, bool success) {
    std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser();
    if (!user) return false;
    if (success && request == QVRS::ReqDownInfo) {
        auto* answer = new QVRS::DownInfo();
        user->GetDownInfo(*answer);
        PostOwned(m_hWnd, DownInfoReady, 0, answer);
    } else if (success && request == QVRS::ReqAuthDownload) {
        PostOwned(m_hWnd, DownloadAddressReady, 0, new std::string(user->PopAuthDownloadResult()));
    }
    bool lost = false;
    for (int fileId : user->TakeUnansweredDownloads()) lost = RemoveDownloadTask(fileId) || lost;
    return lost;
}

// Message 1683, on the window's thread.
void CqvrsWorkFrame::OnAllowanceAnswer(const QVRS::DownInfo& answer) {
    DebugLogW(L"获取用户下载次数信息[used=%d][nousee=%d]\r\n", answer.user_count,
              answer.can_use_count);
    const std::wstring priceType = GbkToWide(answer.price_type);
    std::vector<std::wstring> priceTypes;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        // A download that ended meanwhile (signed out) asks for nothing.
        if (m_tasks.find(answer.file_id) == m_tasks.end()) return;
        for (const auto& entry : m_tasks) priceTypes.push_back(entry.second.priceType);
    }
    const int vip = AppGlobals().GetUserCopy().vip;
    const int others = download_answers::OtherPaidDownloads(vip != 0, priceTypes, priceType);
    using download_answers::AllowanceVerdict;
    switch (download_answers::DecideAllowance(answer, priceType, others)) {
        case AllowanceVerdict::Allowed: {
            std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser();
            if (!user) return;
            QVRS::PendingDownload pending;
            pending.token = answer.down_token;
            pending.file_id = answer.file_id;
            pending.price_type = answer.price_type;
            user->PushPendingDownload(pending);
            m_pNetwork->PostRequest(QVRS::ReqAuthDownload, QVRS::PostAppend);
            return;
        }
        case AllowanceVerdict::DailyLimit:
            RemoveDownloadTask(answer.file_id);
            if (CMsgWnd* notice = CMsgWnd::NoticeInstance(); ::IsWindowVisible(notice->GetHWND()))
                notice->ShowWindow(false, false);
            ShowCoverWindow(m_hWnd, true);
            ShowMessageWnd(m_hWnd, L"下载次数", L"当天下载次数已达上限！");
            FocusMainBrowser();
            return;
        case AllowanceVerdict::NoAllowance:
            if (vip != 0) SetVipHead(0);
            RemoveDownloadTask(answer.file_id);
            ::PostMessageW(m_hWnd, OpenMember, 0, 0);
            return;
        case AllowanceVerdict::Refused:
            // The page may ask again.
            RemoveDownloadTask(answer.file_id);
            return;
    }
}

// Message 1677, on the window's thread.
void CqvrsWorkFrame::OnAddressAnswer(const std::string& text) {
    if (text.empty()) return;
    download_answers::AddressAnswer answer;
    if (!download_answers::ParseAddressAnswer(text, answer)) {
        DebugLogW(L"AnalyzeAuthDownload 解析下载路径失败\r\n");
        return;
    }
    const std::wstring folder = WithBackslash(AppGlobals().GetDownloadPath());
    std::wstring target;
    std::wstring priceType;
    bool known = false;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        auto it = m_tasks.find(answer.fileId);
        if (it != m_tasks.end() && !answer.fileUrl.empty()) {
            known = true;
            // A name is free when no file has it and no other download of
            // the map will write it.
            auto taken = [this](const std::wstring& path) {
                if (PathExists(path)) return true;
                for (const auto& entry : m_tasks)
                    if (SamePath(entry.second.targetPath, path)) return true;
                return false;
            };
            const std::wstring& title = answer.title.empty() ? it->second.fileName : answer.title;
            target = download_file_name::ChooseTargetPath(folder, title, answer.fileUrl, taken);
            it->second.fileUrl = answer.fileUrl;
            it->second.pictureUrl = answer.thumbUrl;
            it->second.targetPath = target;
            priceType = it->second.priceType;
        }
    }
    // An address for no download of the map starts nothing.
    if (!known) {
        DebugLogW(L"AnalyzeAuthDownload 无对应下载[id=%d]\r\n", answer.fileId);
        if (answer.fileUrl.empty()) RemoveDownloadTask(answer.fileId);
        return;
    }
    if (target.empty() || !CreateDirectoryTree(folder)) {
        RemoveDownloadTask(answer.fileId);
        ::PostMessageW(m_hWnd, DownloadFailed, 0, 0);
        return;
    }
    DebugLogW(L"下载文件信息[%s]>[%s][Type=%s]\r\n", LoggedAddress(answer.fileUrl).c_str(),
              target.c_str(), priceType.c_str());
    ShowDownProgress(m_hWnd, answer.fileId);
    // A file that takes the target's name during the transfer is kept; the
    // document goes under the next free name.
    QVRS::CDownloader::GetInstance()->AddTask(answer.fileId, answer.fileUrl, target, 0, target,
                                              CEasyCurlDownload::FinalNameRule::kNextFreeName);
    DebugLogW(L"GetInstance()->AddTask:%s\r\n", target.c_str());
}

// Message 1680, on the window's thread, where the store is installed: a
// download that ends before the first page's start-up steps installed it
// is still recorded.
void CqvrsWorkFrame::OnDownloadFinished(const DownloadRecord& record) {
    StoreFinishedDownloads();
    if (CMsgWnd* notice = CMsgWnd::NoticeInstance(); ::IsWindowVisible(notice->GetHWND()))
        notice->ShowWindow(false, false);
    ShowDownloadNotice(m_hWnd, L"", record.path);
    FocusMainBrowser();
}

void CqvrsWorkFrame::StoreFinishedDownloads() {
    std::vector<DownloadRecord> records;
    {
        std::lock_guard lock(m_finishedLock);
        records.swap(m_finishedRecords);
    }
    if (records.empty()) return;
    OpenDownloadRecords();
    IDownloadRecordStore* store = AppGlobals().GetDownloadDatabase();
    if (!store) return;
    for (const DownloadRecord& record : records) store->InsertRecord(record);
}

void CqvrsWorkFrame::EndDownloadsAtExit() {
    QVRS::CDownloader::GetInstance()->StopAndWait();
    StoreFinishedDownloads();
}

// Downloader reports, on its worker threads.

int CqvrsWorkFrame::OnDownloadStart(std::shared_ptr<QVRS::DownloaderTask> task) {
    DebugLogW(L"OnDownloadStart 开始下载[id=%d  [%s]>][path=%s]\r\n", task->id,
              LoggedAddress(task->url).c_str(), task->path.c_str());
    PostOwned(m_hWnd, DownloadStarted, 0, new QVRS::DownloaderTask(*task));
    return 1;
}

int CqvrsWorkFrame::OnDownloadProgress(std::shared_ptr<QVRS::DownloaderTask> task) {
    if (task->id <= 0) return 1;
    DebugLogW(L"保存路径：%s,下载进度：%f,当前速度：%d,总大小：%lld\r\n", task->path.c_str(),
              static_cast<double>(task->progress), task->speed,
              static_cast<long long>(task->total));
    PostDownloadProgress(task->id, static_cast<int>(task->progress * 100), task->path);
    return 1;
}

int CqvrsWorkFrame::OnDownloadFinish(std::shared_ptr<QVRS::DownloaderTask> task) {
    if (task->id == kHeadPictureTask) {
        PostOwned(m_hWnd, HeadPictureReadyMessage, 0, new std::wstring(task->path));
        return 1;
    }
    // The update window hears of its package itself.
    if (task->id == kUpdatePackageTask) return task->state == QVRS::kTaskDone ? 1 : 0;
    if (!m_pUserManage) return 0;
    const std::wstring finalPath = task->altPath.empty() ? task->path : task->altPath;
    DownFileInfo info;
    bool known = false;
    {
        Korvix::CAutoLock lock(&m_taskLock);
        auto it = m_tasks.find(task->id);
        if (it != m_tasks.end()) {
            info = it->second;
            m_tasks.erase(it);
            known = true;
        }
    }
    m_pUserManage->RemovePendingDownload(task->id);

    if (task->state != QVRS::kTaskDone) {
        if (!known) return 0;
        // The transfer has deleted its own temporary file; a "<target>.dat"
        // that is still there belongs to someone else and stays.
        PostDownloadProgress(task->id, static_cast<int>(task->progress * 100), std::wstring());
        ::PostMessageW(m_hWnd, DownloadFailed, 0, 0);
        DebugLogW(L"下载失败[taskid=%d,filename=%s]\r\n", task->id, task->path.c_str());
        return 0;
    }
    // The last progress report may lie up to a report interval before the
    // end, so a short download would never show its completion: its
    // progress window hears of it here, shows "下载完成！" and closes itself
    // later instead of staying open (hidden) for the rest of the session.
    PostDownloadProgress(task->id, 100, finalPath);
    // A download that is no longer in the map (the user signed out
    // meanwhile) is neither recorded nor reported.
    if (!known) return 1;

    DownloadRecord record;
    record.fileId = std::to_wstring(task->id);
    record.path = DoubleBackslashes(finalPath);
    wchar_t size[64];
    swprintf(size, 64, L"%.2fMB", static_cast<double>(GetFileSizeMB(finalPath.c_str())));
    record.size = size;
    record.status = L"1";
    record.downloadTime = std::to_wstring(NowSeconds());
    record.title = finalPath.substr(finalPath.find_last_of(L'\\') + 1);
    record.user = info.user;

    if (std::shared_ptr<QVRS::IUser> user = m_pUserManage->GetIUser()) {
        QVRS::DownSucInfo report;
        report.type = info.priceType != kFree ? 1 : 2;
        report.status = 1;
        report.file_id = task->id;
        report.file_name = WideToGbk(info.fileName);
        user->PushDownSuc(report);
        m_pNetwork->PostRequest(QVRS::ReqDownSuc, QVRS::PostAppend);
    }
    {
        std::lock_guard lock(m_finishedLock);
        m_finishedRecords.push_back(record);
    }
    PostOwned(m_hWnd, DownloadFinished, 0, new DownloadRecord(record));
    return 1;
}
