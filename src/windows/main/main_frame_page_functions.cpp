// The page functions of the main browser: "CallFunction" and "CallRequest"
// (one handler) and "RegisterRequest". They run on the browser runtime's
// thread and reach the window by posting messages.
#include <json/json.h>

#include "app_globals.h"
#include "debug_log.h"
#include "file_utils.h"
#include "frame_message.h"
#include "main_frame.h"
#include "page_address.h"
#include "path_utils.h"
#include "shell_actions.h"
#include "text_convert.h"

namespace {

// Wraps text as the CEF value handed back to the page.
CefRefPtr<CefValue> StringValue(const std::wstring& text) {
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetString(text);
    return value;
}

std::string ArgumentText(CefRefPtr<CefListValue> args, size_t index) {
    // A missing, out-of-range or non-string argument yields an empty string, so an unknown call
    // ends with "DONE".
    if (!args || args->GetSize() <= index || args->GetType(index) != VTYPE_STRING)
        return std::string();
    return args->GetString(index).ToString();
}

// One JSON object member written by jsoncpp on a single line.
std::wstring JsonObjectText(const char* key, const std::string& value) {
    // For example, ("path", "C:\\x") becomes {"path":"C:\\\\x"}, since JSON escapes the backslash.
    Json::Value root(Json::objectValue);
    root[key] = value;
    Json::StreamWriterBuilder writer;
    // Empty indentation keeps the output on one line.
    writer["indentation"] = "";
    return Korvix::NarrowToWide(Json::writeString(writer, root), CP_UTF8);
}

std::wstring NotifyDownloadFinishText() {
    Json::Value root(Json::objectValue);
    // This produces {"data":{"id":199100000}} on one line.
    root["data"]["id"] = 199100000;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Korvix::NarrowToWide(Json::writeString(writer, root), CP_UTF8);
}

}  // namespace

CefRefPtr<CefValue> CqvrsWorkFrame::OnCallFunction(CefRefPtr<CefListValue> args) {
    // The function name is argument 1 and its parameters argument 2; argument 0 is not read here.
    const std::string function = ArgumentText(args, 1);
    const std::string params = ArgumentText(args, 2);
    if (function == "minimizedWindow") {
        ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (function == "getLogin") {
        ::PostMessageW(m_hWnd, AppGlobals().GetSignedIn() ? OpenMyDetail : FrameMessage::Login, 0,
                       0);
        return StringValue(L"true");
    } else if (function == "closeWindow") {
        // Posted: the close path shuts the browser runtime down, which must
        // not happen inside this browser callback.
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (function == "loadCompleteNotice") {
        // Runs directly on this thread rather than being posted; it guards the shared addresses
        // with m_addressLock.
        OnLoadCompleteNotice();
    } else if (function == "getDownloadDir") {
        return GetDownloadDirReply();
    } else if (function == "openDownloadDir") {
        OpenPageFolder();
    } else if (function == "getDownloadList") {
        return StringValue(L"SUSS");
    } else if (function == "downFile") {
        return OnDownFile(params);
    } else if (function == "openUrl") {
        // Parameters of two characters or fewer, such as "{}", are skipped.
        if (params.size() > 2) OpenUrlFromJson(Korvix::NarrowToWide(params, CP_UTF8).c_str());
    }
    // The other names do nothing.
    return StringValue(L"DONE");
}

CefRefPtr<CefValue> CqvrsWorkFrame::OnRegisterRequest(CefRefPtr<CefListValue> args) {
    const std::string request = ArgumentText(args, 0);
    // "abouts" gets a null value, and any unknown request gets the version string.
    if (request == "abouts") return nullptr;
    if (request == "notifyDownloadFinish") return StringValue(NotifyDownloadFinishText());
    return StringValue(GetProductVersionString());
}

void CqvrsWorkFrame::OnLoadCompleteNotice() {
    m_pageLoaded = 1;
    std::wstring target;
    {
        std::lock_guard lock(m_addressLock);
        if (!m_reloadAddress.empty()) {
            // After OnRecreateBrowser sets m_reloadAddress, the first notice only raises the count
            // from 0 to 1. The second notice loads the last list address, or the start page if
            // there is none, and resets both fields.
            if (m_reloadNoticeCount < 1) {
                ++m_reloadNoticeCount;
            } else {
                target = m_lastListAddress.empty() ? page_address::StartPage() : m_lastListAddress;
                m_reloadAddress.clear();
                m_reloadNoticeCount = 0;
            }
        }
    }
    // The load is posted after the lock is released.
    if (!target.empty()) PostLoadAddress(target);
    const std::wstring current = m_pBrowser ? m_pBrowser->GetURL().ToWString() : std::wstring();
    DebugLogW(L"[%s--加载页面加载完成通知]\r\n", current.c_str());
}

CefRefPtr<CefValue> CqvrsWorkFrame::GetDownloadDirReply() {
    const std::wstring folder = GetModuleDir();
    {
        std::lock_guard lock(m_addressLock);
        // The module directory is stored for OpenPageFolder, which opens nothing until a
        // "getDownloadDir" has stored it.
        m_pageFolder = folder;
    }
    return StringValue(JsonObjectText("path", Korvix::WideToNarrow(folder, CP_UTF8)));
}

std::wstring CqvrsWorkFrame::PageFolder() {
    std::lock_guard lock(m_addressLock);
    return m_pageFolder;
}

void CqvrsWorkFrame::OpenPageFolder() {
    const std::wstring folder = PageFolder();
    // Before any "getDownloadDir" there is no folder to open.
    if (folder.empty()) return;
    ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
