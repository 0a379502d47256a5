// State of the main window that other threads and windows share: the open
// progress windows by file id and the VIP badge of the head picture.
#include "app_globals.h"
#include "down_progress.h"
#include "frame_message.h"
#include "main_frame.h"
#include "scrambled_ini_file.h"
#include "spin_guard.h"

namespace {

struct ProgressReport {
    int percent = 0;
    std::wstring path;
};

}  // namespace

LPCTSTR GetVipImageAttr(int vip) {
    return vip != 0 ? L"file = 'button\\nav_vip.png' source = '0,0,16,16' dest = '13,14,29,30'"
                    : L"file='button\\nav_vip.png' source='16,0,32,16' dest='13,14,29,30'";
}

void CqvrsWorkFrame::AddProgressWnd(int fileId, CDownProgress* window) {
    SpinGuard guard(&m_progressSpin);
    m_progressWnds.emplace(fileId, window);
}

void CqvrsWorkFrame::RemoveProgressWnd(int fileId) {
    SpinGuard guard(&m_progressSpin);
    m_progressWnds.erase(fileId);
}

CDownProgress* CqvrsWorkFrame::FindProgressWnd(int fileId) {
    SpinGuard guard(&m_progressSpin);
    auto it = m_progressWnds.find(fileId);
    return it == m_progressWnds.end() ? nullptr : it->second;
}

void CqvrsWorkFrame::PostDownloadProgress(int fileId, int percent, const std::wstring& path) {
    auto* report = new ProgressReport{percent, path};
    if (!::PostMessageW(m_hWnd, DownloadProgressMessage, static_cast<WPARAM>(fileId),
                        reinterpret_cast<LPARAM>(report)))
        delete report;
}

void CqvrsWorkFrame::DeliverDownloadProgress(int fileId, LPARAM lParam) {
    std::unique_ptr<ProgressReport> report(reinterpret_cast<ProgressReport*>(lParam));
    // A window closed since the report was posted is no longer in the map.
    if (CDownProgress* window = FindProgressWnd(fileId))
        window->SetProgress(report->percent, report->path);
}

void CqvrsWorkFrame::SetVipHead(int vip) {
    CAppGlobals& globals = AppGlobals();
    if (vip == 0 || vip == 1) {
        ScrambledIniFile::WriteConfigString(L"UserInfo", L"bvip", vip ? L"1" : L"0",
                                            globals.GetConfigPath());
        SignedInUserCopy user = globals.GetUserCopy();
        user.vip = vip;
        globals.SetUserCopy(user);
        if (m_pMember) m_pMember->SetVisible(vip == 0);
    }
    if (m_pHead) m_pHead->SetAttribute(L"foreimage", GetVipImageAttr(vip));
}
