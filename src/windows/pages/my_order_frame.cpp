/*
 * Runs the orders window, a service page whose plain first load is followed by an authorised
 * request. From then on, a load end shows the error tab when the page is not at the expected
 * address; otherwise it shows the page tab and brings the window to the top. The page's calls hide
 * the window, open membership or report a login failure. The notifyDownloadFinish answer is shared
 * with the user centre.
 */
#include "my_order_frame.h"

#include <atomic>

#include "frame_message.h"
#include "main_window.h"
#include "my_detail_frame.h"

namespace {

// FailNotice of the orders window: the first of the process only answers.
std::atomic<int> g_orderFailNoticeCount{0};

}  // namespace

CMyOrderFrame::CMyOrderFrame()
    : CServicePageWindow(
          {L"CMyOrderFrameClass", L"MyOrder.xml", L"OrderBrowser", L"BrowserOrderPan"},
          L"/user/orders.html") {}

void CMyOrderFrame::InitWindow() {
    FindControlsAndRegister();
    BringToTop();
}

CefRefPtr<CefValue> CMyOrderFrame::OnRegisterRequest(CefRefPtr<CefListValue> args) {
    return NotifyDownloadFinishReply(args);
}

void CMyOrderFrame::OnAfterCreated(CefRefPtr<CefBrowser>) { StartPlainLoad(); }

void CMyOrderFrame::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
    ShowWaitPageWhileFirstLoading();
}

void CMyOrderFrame::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    RunOnWindowThread([this] { PlaceBrowserInClient(); });
    if (m_loadCount == 0) {
        SendAuthorisedRequest(false);
        // Unlike the user centre, the first load end stops here and leaves the tabs as they are
        // until the authorised load ends.
        return;
    }
    if (!ShowsPageAddress(false)) {
        RunOnWindowThread([this] { SelectTab(kErrorTab); });
        return;
    }
    RunOnWindowThread([this] {
        SelectTab(kPageTab);
        BringToTop();
    });
}

CefRefPtr<CefValue> CMyOrderFrame::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    if (call.name == "closeWindow") {
        RunOnWindowThread([this] { HideAndUncover(); });
        // The window hides and the page gets false, where the user centre answers true.
        return BoolReply(false);
    }
    if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
    } else if (call.name == "loadCompleteNotice") {
    } else if (call.name == "loginFailNotice") {
        if (m_loadCount == 0) return BoolReply(false);
        PostLoginFailure(0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "openVip") {
        ::PostMessageW(main_window::Handle(), OpenMember, 1, 0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "FailNotice") {
        // The first FailNotice of the process is only answered with false; this counter is kept
        // apart from the user centre's.
        if (g_orderFailNoticeCount++ == 0) return BoolReply(false);
        PostLoginFailure(0);
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "getSoftInfo") {
        return SoftInfoReply();
    } else if (call.name == "openWindow") {
        return BoolReply(OpenWindowInPlace(call.params));
    }
    return BoolReply(true);
}
