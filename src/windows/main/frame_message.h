// The main window's own window messages. Worker threads, observers, page
// functions and other windows reach the main window's thread through them.
// wParam and lParam are 0 unless stated.
#pragma once

#include <windows.h>

enum FrameMessage : UINT {
    // lParam 1: signed out; otherwise signed in.
    UserStateChanged = 1674,
    Login = 1675,
    // lParam: std::string* the address answer (owned by the message).
    DownloadAddressReady = 1677,
    // wParam 1: open also for a member.
    OpenMember = 1679,
    // lParam: DownloadRecord* (owned by the message).
    DownloadFinished = 1680,
    // lParam: QVRS::DownloaderTask* (owned by the message).
    DownloadStarted = 1681,
    OpenUserDetail = 1682,
    // lParam: QVRS::DownInfo* the allowance answer (owned by the message).
    DownInfoReady = 1683,
    OpenOrders = 1684,
    UpdateDownloadStarted = 1687,
    AutoLogin = 1688,
    OpenDownloadList = 1689,
    OpenMyDetail = 1690,
    DownloadFailed = 1691,
    // wParam 0, 1 or 2; lParam: std::wstring* package path for 1 and 2.
    Upgrade = 1692,
    RecreateBrowser = 1695,
    NetworkError = 1696,
};

// Messages the main window posts to itself so that work which other threads
// detect runs on the window's own thread. They lie outside FrameMessage.
enum MainWindowInternalMessage : UINT {
    // The browser reported its creation.
    BrowserCreatedMessage = WM_APP + 0x101,
    // A main-frame load ended normally; lParam: std::wstring* address (owned
    // by the message).
    PageLoadEndedMessage = WM_APP + 0x102,
    // The start thread saw a load failure; the error page is shown.
    StartLoadFailedMessage = WM_APP + 0x103,
    // The start thread saw a page load; the splash closes on the first.
    StartPageLoadedMessage = WM_APP + 0x104,
    // The first load has not ended while the splash waited: the splash
    // closes and the window shows its own waiting page.
    SplashWaitOverMessage = WM_APP + 0x109,
    // A progress window's report from a download worker: wParam the file
    // id, lParam a ProgressReport* (owned by the message).
    DownloadProgressMessage = WM_APP + 0x105,
    // Load a page address: lParam std::wstring* (owned by the message).
    LoadAddressMessage = WM_APP + 0x106,
    // Select a page of the tab layout: wParam the index.
    SelectTabMessage = WM_APP + 0x108,
    // Request 2 was answered: the cover goes (posted by the engine's thread).
    HideCoverMessage = WM_APP + 0x140,
    // The splash's strip is checked for its first frame (a window timer).
    SplashRewindTimer = WM_APP + 0x107,
    // The version check the user asked for found nothing newer.
    UpToDateMessage = WM_APP + 0x160,
    // A download notice asked for off the window's thread: wParam a
    // DownloadNoticeKind, lParam std::wstring* its text (owned).
    DownloadNoticeMessage = WM_APP + 0x120,
    // The head picture arrived: lParam std::wstring* its file (owned).
    HeadPictureReadyMessage = WM_APP + 0x121,
};

// How a download notice is shown.
enum DownloadNoticeKind : WPARAM {
    // The timed notice, unless the "下载完成" card is up.
    NoticeUnlessCardShown = 0,
    // The timed notice in any case.
    NoticeAlways = 1,
    // The message box while the card is up, else the timed notice.
    MessageWhileCardShown = 2,
};
