// Routines that look at other processes and windows or at the network: the
// watcher that clicks away the system's error dialogs of a crashed browser
// sub-process, process and window look-ups, the two network checks, and the
// fitting of a text to a pixel width.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace DuiLib {
class CPaintManagerUI;
}

// Error-dialog watcher: one per process, started by the main window's
// browser watchdog and stopped before the update package starts.
bool StartErrorDialogWatcher();
bool StopErrorDialogWatcher();
DWORD WINAPI ErrorDialogWatcherThread(LPVOID parameter);
// One try: in every process with the image name, the top-level window with
// the text and in it the button of the class and text; the button is hidden
// and clicked (WM_LBUTTONDOWN, 10 ms, WM_LBUTTONUP).
void ClickErrorDialogButton(const std::wstring& imageName, const std::wstring& windowText,
                            const std::wstring& buttonClass, const std::wstring& buttonText);
// The same try in the processes of these ids.
void ClickErrorDialogButton(const std::vector<DWORD>& processIds, const std::wstring& windowText,
                            const std::wstring& buttonClass, const std::wstring& buttonText);

// A running process: its id and image name ("name.exe").
struct ProcessIdentity {
    DWORD id;
    std::wstring imageName;
};
// The processes running now, from one process snapshot.
std::vector<ProcessIdentity> RunningProcesses();

// Look-ups; texts and names are compared without case.
std::vector<DWORD> ProcessIdsNamed(const std::vector<ProcessIdentity>& processes,
                                   const std::wstring& imageName);
std::vector<DWORD> FindProcessIdsByName(const std::wstring& imageName);
HWND FindProcessWindowByTitle(const std::wstring& windowText, DWORD processId);
HWND FindChildWindowByClassAndText(const std::wstring& className, const std::wstring& text,
                                   HWND parent);
DWORD FindBrowserProcessId();  // "KDQvrsWorkCef.exe", 0 when none runs

// Network checks. What they ask of the system goes through a probe that
// tests replace.
class NetworkProbe {
public:
    virtual ~NetworkProbe() = default;
    virtual bool ResolveHost(const std::string& hostName) = 0;
    virtual bool SystemReportsInternet() = 0;
};
// Null restores the system probe (name resolution and the system's
// connectivity answer).
void SetNetworkProbe(NetworkProbe* probe);

// Resolves the two public host names of the deployment settings, the second
// only when the first fails.
bool CanResolvePublicHosts();
bool CanResolveEitherHost(const std::string& firstHost, const std::string& secondHost);
// Resolves one name and prints the answer (or "Error %d") to standard output.
bool ResolveHostName(const std::string& hostName);
bool IsInternetConnected();

// Fits the text into maxWidth pixels as drawn in the paint manager's font
// fontIndex on the window's DC: a text that fits comes back unchanged;
// otherwise the ellipsis goes in once at insertPos (clamped to the text's
// end) and the characters after it are removed one by one until the text
// fits or nothing follows the ellipsis. The ellipsis is found again before
// every removal as the first character of the text that is one of its
// characters.
std::wstring FitTextToWidth(const std::wstring& text, int maxWidth, HWND window,
                            DuiLib::CPaintManagerUI* manager, int insertPos, int fontIndex,
                            const std::wstring& ellipsis);
