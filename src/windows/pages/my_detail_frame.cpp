/*
 * Runs the user centre window, a service page opened with an authorised request after a plain
 * first load, and holds the notifyDownloadFinish answer it shares with the orders window. Each
 * load end places the browser in the client area. While m_loadCount is 0 the authorised request
 * goes out and the wait tab shows. A page not at the expected address shows the error tab.
 * Otherwise the page tab shows, and the download list is sent when m_loadCount is 1. The page's
 * calls hide the window, open membership, report a login failure or act on downloaded files.
 */
#include "my_detail_frame.h"

#include <atomic>

#include "download_list.h"
#include "frame_message.h"
#include "main_window.h"

namespace {

// FailNotice of the user centre: the first of the process only answers.
std::atomic<int> g_failNoticeCount{0};

}  // namespace

CefRefPtr<CefValue> NotifyDownloadFinishReply(CefRefPtr<CefListValue> args) {
    const std::string name = args && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING
                                 ? args->GetString(0).ToString()
                                 : std::string();
    if (name != "notifyDownloadFinish") return nullptr;
    // A fixed reply for any call of that name, whatever its other arguments.
    return StringReply(L"{\"data\":{\"id\":199100000}}");
}

CMyDetailFrame::CMyDetailFrame()
    : CServicePageWindow(
          {L"CMyOrderFrameClass", L"MyDetail.xml", L"OrderBrowser", L"BrowserOrderPan"},
          L"/user/center.html") {}

void CMyDetailFrame::InitWindow() { FindControlsAndRegister(); }

CefRefPtr<CefValue> CMyDetailFrame::OnRegisterRequest(CefRefPtr<CefListValue> args) {
    return NotifyDownloadFinishReply(args);
}

void CMyDetailFrame::OnAfterCreated(CefRefPtr<CefBrowser>) { StartPlainLoad(); }

void CMyDetailFrame::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
    ShowWaitPageWhileFirstLoading();
}

void CMyDetailFrame::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    RunOnWindowThread([this] { PlaceBrowserInClient(); });
    // A count of 0 marks the plain first load, so the authorised request follows and the wait tab
    // covers it.
    if (m_loadCount == 0) {
        SendAuthorisedRequest(false);
        RunOnWindowThread([this] { SelectTab(kWaitTab); });
    }
    if (!ShowsPageAddress(false)) {
        RunOnWindowThread([this] { SelectTab(kErrorTab); });
        return;
    }
    // Sent only at a count of 1, so later load ends do not send the list again.
    if (m_loadCount == 1) SendDownloadList(m_pBrowser);
    RunOnWindowThread([this] { SelectTab(kPageTab); });
}

CefRefPtr<CefValue> CMyDetailFrame::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    HWND main = main_window::Handle();
    if (call.name == "closeWindow") {
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
    } else if (call.name == "loadCompleteNotice") {
    } else if (call.name == "loginFailNotice") {
        // Before any load is counted, the notice is only answered with false.
        if (m_loadCount == 0) return BoolReply(false);
        PostLoginFailure(0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "openVip") {
        ::PostMessageW(main, OpenMember, 1, 0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "FailNotice") {
        // The post-increment makes the first FailNotice of the process answer false and do nothing
        // else; each later one reports the failure and hides the window.
        if (g_failNoticeCount++ == 0) return BoolReply(false);
        PostLoginFailure(0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "getSoftInfo") {
        return SoftInfoReply();
    } else if (call.name == "openDir" || call.name == "openFile" || call.name == "deleteFile") {
        bool handled = false;
        return RunDownloadFileFunction(this, call, handled);
    } else if (call.name == "openWindow") {
        return BoolReply(OpenWindowInPlace(call.params));
    }
    return BoolReply(true);
}
