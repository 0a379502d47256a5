/*
 * Runs the download manager window and the page functions on downloaded files that it shares with
 * the user centre. Each load end sends the records as api.myDownloads. Open, reveal and delete go
 * through the record actions by id. A file that cannot be deleted gets a timed modal notice, owned
 * by the calling window and run on its thread, while the page is answered at once.
 */
#include "download_list.h"

#include "abouts.h"
#include "app_globals.h"
#include "download_db.h"
#include "download_record_actions.h"
#include "msg_wnd.h"
#include "page_call.h"

namespace {

// How long, in milliseconds, the notice of an undeletable file stays up.
constexpr UINT kDeleteNoticeMs = 1500;

}  // namespace

void SendDownloadList(CCefBrowserUI* browser) {
    const std::wstring list = BuildDownloadListJson(AppGlobals());
    CallPageFunction(browser, L"api.myDownloads", L"%s", list.c_str());
}

CefRefPtr<CefValue> RunDownloadFileFunction(CPageWindow* window, const PageCall& call,
                                            bool& handled) {
    handled = true;
    const PageParams params = ReadPageParams(call.params);
    CAppGlobals& globals = AppGlobals();
    if (call.name == "openDir") {
        RevealRecordedDownload(globals, params.hasId, params.id);
        return BoolReply(true);
    }
    if (call.name == "openFile") {
        OpenRecordedDownload(globals, params.hasId, params.id);
        return BoolReply(true);
    }
    if (call.name == "deleteFile") {
        std::wstring errorText;
        // Each outcome answers in its own type: int 1 when file and record both went, string "1"
        // when the file was already gone, "DONE" once the notice is queued, and false when nothing
        // was done or the record stayed.
        switch (DeleteRecordedDownload(globals, params.hasId, params.id, errorText)) {
            case DeleteOutcome::kDeleted:
                return IntReply(1);
            case DeleteOutcome::kFileWasGone:
                return StringReply(L"1");
            case DeleteOutcome::kFileInUse: {
                HWND owner = window->GetHWND();
                // The owner handle and the text are captured by value because the lambda runs
                // later, on the window thread.
                window->RunOnWindowThread([owner, errorText] {
                    ShowModalMessageWnd(owner, L"温馨提示", errorText, kDeleteNoticeMs);
                });
                return StringReply(L"DONE");
            }
            case DeleteOutcome::kRefused:
            case DeleteOutcome::kRecordFailed:
                return BoolReply(false);
        }
    }
    handled = false;
    return nullptr;
}

CDownLoadList::CDownLoadList()
    : CPageWindow({L"CDownLoadListClass", L"DownLoadList.xml", L"DownLoadBrowser",
                   L"DownLoadBrowserPan"}) {}

void CDownLoadList::InitWindow() {
    FindControlsAndRegister();
    MainWindowNotTopMost();
}

LRESULT CDownLoadList::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
    return RemoveCoverOnClose(m_pBrowser, uMsg, bHandled);
}

void CDownLoadList::OnAfterCreated(CefRefPtr<CefBrowser>) {
    RunOnWindowThread([this] {
        PlaceBrowserInPane();
        if (m_pBrowser) m_pBrowser->LoadURL(AppGlobals().GetDownloadListPageUrl());
    });
}

void CDownLoadList::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    SendDownloadList(m_pBrowser);
    RunOnWindowThread([this] { PlaceBrowserInPaneOrClient(); });
}

CefRefPtr<CefValue> CDownLoadList::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    if (call.name == "closeWindow") {
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return BoolReply(true);
    }
    if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
        // Unlike closeWindow, openBrower gets no value back here.
        return nullptr;
    }
    bool handled = false;
    // Any other name goes to the shared functions, where an unknown name gets a null reply;
    // handled is not read afterwards.
    return RunDownloadFileFunction(this, call, handled);
}
