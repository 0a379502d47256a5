#include "startup.h"

#include <cstdio>
#include <vector>

#include "app_globals.h"
#include "browser_runtime_once.h"
#include "cef_browser_ui.h"
#include "deploy_settings.h"
#include "file_utils.h"
#include "main_frame.h"
#include "path_utils.h"
#include "startup_wnd.h"
#include "statistics_client.h"

namespace {

constexpr wchar_t kInstanceMutex[] = L"Global\\QVRSFARMEWORKKD";
constexpr int kSkinResource = 130;

// The skin zip from the resource "ZIPRES" 130, handed to the kit; false when
// it is missing, cannot be loaded or is empty.
bool InstallSkinZip() {
    HMODULE module = DuiLib::CPaintManagerUI::GetResourceDll();
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(kSkinResource), L"ZIPRES");
    if (!resource) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    const DWORD size = ::SizeofResource(module, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;
    // Kept for the life of the process, as the kit reads from it; held by a
    // static that is never destroyed, so windows that end after main still
    // find it.
    static std::vector<BYTE>* const copy = new std::vector<BYTE>;
    copy->assign(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
    DuiLib::CPaintManagerUI::SetResourceZip(copy->data(), size);
    return true;
}

}  // namespace

int CheckSingleInstance() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kInstanceMutex);
    AppGlobals().SetInstanceMutex(mutex);
    if (!mutex) return 0;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    if (HWND running = ::FindWindowW(L"QvrsWorkFrameWndClassKD", L"Folioka办公(Kedo)")) {
        ::ShowWindow(running, SW_SHOWNORMAL);
        ::InvalidateRect(running, nullptr, TRUE);
    }
    ::CloseHandle(mutex);
    AppGlobals().SetInstanceMutex(nullptr);
    return 0;
}

int CopyModuleDir(wchar_t (&buffer)[MAX_PATH]) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    const size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos) return 0;
    wcsncpy(buffer, full.c_str(), slash);
    buffer[slash] = L'\0';
    return static_cast<int>(slash);
}

void PrepareCacheFolder() {
    // A settings read that failed keeps the default folder for this run
    // without writing it back over the stored one.
    const std::wstring folder = AppGlobals().InitCachePath();
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryTree(folder);
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionInfo) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    wchar_t folder[MAX_PATH] = {};
    CopyModuleDir(folder);
    wchar_t name[MAX_PATH] = {};
    swprintf(name, MAX_PATH, L"%ls\\%04d%02d%02d%02d%02d%02d.dmp", folder, now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond);
    HANDLE file = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info{::GetCurrentThreadId(), exceptionInfo, TRUE};
        ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                            MiniDumpWithFullMemory, &info, nullptr, nullptr);
        ::CloseHandle(file);
    }
    const EXCEPTION_RECORD* record = exceptionInfo ? exceptionInfo->ExceptionRecord : nullptr;
    std::printf("Exception catched, address: %p, code: %08X, module base: %p\r\n",
                record ? record->ExceptionAddress : nullptr,
                record ? static_cast<unsigned>(record->ExceptionCode) : 0u,
                static_cast<void*>(::GetModuleHandleW(nullptr)));
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI SplashShowThread(LPVOID) {
    // The splash is shown by its own window's thread: this thread only asks.
    if (CStartUp* splash = SplashWindow().load())
        ::PostMessageW(splash->GetHWND(), kShowSplashMessage, 0, 0);
    return 0;
}

int RunMainProgram(HINSTANCE instance) {
    // Without valid deployment keys nothing may be stored: stop with a message
    // naming the file and the field.
    RequireDeploySettings();
    if (!CheckSingleInstance()) return 0;
    if (FAILED(::CoInitialize(nullptr))) return 0;
    ::SetUnhandledExceptionFilter(CrashDumpFilter);
    PrepareCacheFolder();
    CCefBrowserUI::InitCef(instance, L"", L"");

    DuiLib::CPaintManagerUI::SetInstance(instance);
    wchar_t folder[MAX_PATH] = {};
    CopyModuleDir(folder);
    DuiLib::CPaintManagerUI::SetCurrentPath(folder);
    if (!InstallSkinZip()) return 0;

    if (StatisticsClient* statistics = AppGlobals().GetStatistics())
        statistics->AddInfo(GetDeploySettings().startEvent.c_str(), L"Folioka办公启动");
    DuiLib::CWndShadow::Initialize(instance);

    CqvrsWorkFrame* frame = CqvrsWorkFrame::GetInstance();
    auto* splash = new CStartUp();
    SplashWindow().store(splash);
    splash->Create(::GetDesktopWindow(), L"CStartUp", 0x96C80008, 0x81);
    splash->CenterWindow();
    if (HANDLE thread = ::CreateThread(nullptr, 0, SplashShowThread, nullptr, 0, nullptr))
        ::CloseHandle(thread);

    frame->CreateAndShowModal();

    ::CoUninitialize();
    ShutdownBrowserRuntimeOnce();
    // Downloads end before the process-wide objects go: a transfer still
    // running removes its partial file, and a finished one is recorded.
    frame->EndDownloadsAtExit();
    return 0;
}
