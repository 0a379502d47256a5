// Start, mutex checks, the first stage's relaunch and the second stage's
// window, report and self-deletion.
#include "program_flow.h"

#include <windows.h>

#include <duilib/UIlib.h>

#include <memory>

#include "crash_handler.h"
#include "uninstaller_log.h"
#include "path_utils.h"
#include "registry_key.h"
#include "statistics_client.h"
#include "text_convert.h"
#include "uninstaller_messages.h"
#include "uninstaller_utils.h"
#include "uninstaller_wnd.h"

namespace {

const wchar_t kInstallerMutex[] = L"Global\\QVRSWork_INST_MutexKD";
const wchar_t kUpdaterMutex[] = L"Global\\QVRSWork_Down_MutexKD";
const wchar_t kUninstallerMutex[] = L"Global\\QVRSDRWork_Uninst_MutexKD";
const wchar_t kInstallerWindowClass[] = L"QVRSWorkInstWndKD";
const wchar_t kWindowTitle[] = L"Folioka办公卸载程序(Kedo)";
const wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\4F1C9B27-83DA-4E65-B0C2-"
    L"7A19D5E3F846";
const wchar_t kStatisticsLibrary[] = L"Tallyo.dll";
// The uninstall event of the statistics library's configuration.
const wchar_t kUninstallEventId[] = L"5B0E7A3C-91D4-4F26-8C1B-3E6A2D9F0C47";
const DWORD kReportDeliveryMs = 5000;

// One mutex handle, closed when the holder is closed or destroyed.
class HandleHolder {
public:
    ~HandleHolder() { Close(); }
    void Reset(HANDLE handle) {
        Close();
        m_handle = handle;
    }
    void Close() {
        if (m_handle) {
            ::ReleaseMutex(m_handle);
            ::CloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

private:
    HANDLE m_handle = nullptr;
};

struct Mutexes {
    HandleHolder installer, updater, uninstaller;
    // The updater's, the installer's, then the uninstaller's own.
    void CloseAll() {
        updater.Close();
        installer.Close();
        uninstaller.Close();
    }
};

// Creates the mutex owned; true when it already existed (or is refused).
bool Found(HandleHolder& holder, const wchar_t* name) {
    HANDLE handle = ::CreateMutexW(nullptr, TRUE, name);
    const DWORD error = ::GetLastError();
    holder.Reset(handle);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return false;
    ::OutputDebugStringW(L"Singleton App: App Is Already Running!\n");
    return true;
}

// -1 when none is found: the uninstaller then owns all three.
int CheckMutexes(Mutexes& mutexes) {
    if (Found(mutexes.installer, kInstallerMutex)) {
        if (HWND installer = ::FindWindowW(kInstallerWindowClass, nullptr))
            ::SendMessageW(installer, WM_ACTIVATE_INSTANCE, 0, 0);
        MainLog()->LogW(L"Installer/Updator found, exit now");
        return 0;
    }
    if (Found(mutexes.updater, kUpdaterMutex)) {
        MainLog()->LogW(L"Installer/Updator found, exit now");
        return 0;
    }
    if (Found(mutexes.uninstaller, kUninstallerMutex)) {
        MainLog()->LogW(L"Instance found, exit now");
        return 1;
    }
    return -1;
}

int RunFirstStage(Mutexes& mutexes) {
    TempFile temp;
    temp.SetDeleteOnClose(true);
    const std::wstring copy = temp.Create();
    if (copy.empty()) return 1;
    if (!::CopyFileW(GetModulePath().c_str(), copy.c_str(), FALSE)) {
        MainLog()->LogW(L"Cannot copy uninstaller to tempfile, exit now");
        temp.Close();
        return 1;
    }
    // A library left in the temporary folder by anyone else is never what
    // the copy loads: it is removed first, so a failed copy leaves none.
    const std::wstring library = GetDirectoryPart(copy) + kStatisticsLibrary;
    ::DeleteFileW(library.c_str());
    if (!::CopyFileW((GetModuleFolder() + kStatisticsLibrary).c_str(), library.c_str(), FALSE)) {
        MainLog()->LogW(L"Cannot copy tallyo.dll");
    }
    // The copy checks the same mutexes at its start: they are given up
    // before it runs, so it does not take this stage for another uninstaller.
    mutexes.CloseAll();
    // A running copy deletes itself at its end; only a copy that never
    // started is removed here (files in use can be deleted on this system,
    // so closing would pull the file from under the starting copy).
    if (RunProcessHidden(copy, L"/u \"" + GetModuleFolder() + L"Unins.dat\""))
        temp.SetDeleteOnClose(false);
    temp.Close();
    return 0;
}

std::string ReadChannel() {
    Korvix::RegistryKey key(HKEY_LOCAL_MACHINE, kUninstallKey);
    std::wstring channel;
    if (!key.Open(Korvix::RegistryKey::kRead) || !key.QueryString(L"Channel", channel)) return "";
    return Korvix::WideToNarrow(channel);
}

void SendUninstallReport(const std::string& channel, const std::wstring& text) {
    // Loaded by full path from this copy's own folder, where the first stage
    // put it, and nowhere else.
    StatisticsClient client(GetModuleFolder(), [](DWORD ms) { ::Sleep(ms); });
    StatisticsInitParams params;
    params.appId = "QVRSWorkKD";
    params.channel = channel.empty() ? nullptr : channel.c_str();
    if (!client.Init(&params)) return;
    client.AddInfo(kUninstallEventId, text.c_str());
    // Gives the library time to deliver the event before the process ends.
    HANDLE never = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::WaitForSingleObject(never, kReportDeliveryMs);
    ::CloseHandle(never);
    client.Shutdown();
}

void ScheduleSelfDelete() {
    const std::wstring arguments = L"/c ping 127.0.0.1 -n 10 && del /q \"" + GetModulePath() +
                                   L"\" \"" + GetModuleFolder() + kStatisticsLibrary + L"\"";
    RunProcessHidden(L"cmd.exe", arguments);
}

int RunSecondStage(const UninstallArgs& args, Mutexes& mutexes) {
    const std::string channel = ReadChannel();
    ::SetCurrentDirectoryW(GetModuleDir().c_str());
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CWndShadow::Initialize(instance);

    auto window = std::make_unique<CUninstallerWnd>(args.listPath, args.silent);
    window->Create(nullptr, kWindowTitle, WS_POPUP | WS_MINIMIZEBOX,
                   args.silent ? WS_EX_TOOLWINDOW : 0);
    if (args.silent) {
        window->StartUninstall();
    } else {
        window->CenterWindow();
        window->ShowWindow(true, true);
        BringWindowToFront(window->GetHWND());
    }
    DuiLib::CPaintManagerUI::MessageLoop();
    mutexes.CloseAll();
    if (window->SuccessFlag()) {
        SendUninstallReport(channel, UninstallReportText(window->ReasonsText()));
    }
    DuiLib::WindowImplBase::Term();
    // A window the buttons only hid is destroyed before its object goes.
    if (::IsWindow(window->GetHWND())) ::DestroyWindow(window->GetHWND());
    window.reset();
    DuiLib::CPaintManagerUI::Term();
    ScheduleSelfDelete();
    return 0;
}

}  // namespace

UninstallArgs ParseUninstallArgs(const std::vector<std::wstring>& arguments) {
    UninstallArgs args;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (DuiLib::CompareNoCase(arguments[i].c_str(), L"/s") == 0) {
            args.silent = true;
        } else if (DuiLib::CompareNoCase(arguments[i].c_str(), L"/u") == 0) {
            args.secondStage = true;
            // The path is examined as a switch too.
            if (i + 1 < arguments.size()) args.listPath = arguments[i + 1];
        }
    }
    return args;
}

std::wstring UninstallReportText(const std::wstring& reasons) {
    return L"{\"Folioka办公卸载\"\uFF1A\"" + reasons + L"\"}";
}

int UninstallerMain(const std::vector<std::wstring>& arguments) {
    if (FAILED(::CoInitialize(nullptr))) return 0;
    const UninstallArgs args = ParseUninstallArgs(arguments);
    InstallCrashHandler(GetFileNamePart(GetModulePath()));
    auto log = MainLog();
    log->SetDebugOutput(1);
    log->SetFileOutput(0);
    log->SetStdOutput(0);
    log->SetEnabled(1);

    Mutexes mutexes;
    int code = CheckMutexes(mutexes);
    if (code < 0) {
        if (!args.secondStage) {
            code = RunFirstStage(mutexes);
        } else if (args.listPath.empty()) {
            MainLog()->LogW(L"No config file specified, exit now");
            code = 1;
        } else {
            code = RunSecondStage(args, mutexes);
        }
    }
    mutexes.CloseAll();
    ::CoUninitialize();
    return code;
}
