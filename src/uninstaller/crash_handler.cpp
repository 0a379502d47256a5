// The crash filter, the dump it writes and the dump-module list.
#include "crash_handler.h"

#include <cstdio>
#include <vector>

#include "path_utils.h"
#include "text_convert.h"

namespace {

// Data segments, handles, thread information and what they point to; no
// full memory.
const MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(0xDFFD);

// Filled once by InstallCrashHandler; empty until then.
wchar_t g_dumpPath[MAX_PATH] = {};

// Filled at start-up, before any crash can read it.
std::vector<std::wstring>& DumpModules() {
    // Never freed, so a crash during shutdown still finds the list.
    static auto* modules = new std::vector<std::wstring>;  // lives past static destruction
    return *modules;
}

void WriteCrashDump(EXCEPTION_POINTERS* pointers) {
    // No sharing and CREATE_ALWAYS, so an existing dump with the same name is overwritten.
    HANDLE file = ::CreateFileW(g_dumpPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // The exception pointers are in this process's own memory, hence FALSE for client pointers.
    MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), pointers, FALSE};
    // The callback strips data sections from modules not in the list.
    MINIDUMP_CALLBACK_INFORMATION callback{DumpModuleCallback, nullptr};
    ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, kDumpType,
                        pointers ? &exception : nullptr, nullptr, &callback);
    ::CloseHandle(file);
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers) {
    WriteCrashDump(pointers);
    // The process ends once the dump is written.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void AddDumpModule(const std::wstring& name) { DumpModules().push_back(name); }

bool IsDumpModule(const wchar_t* modulePath) {
    if (!modulePath) return false;
    // Compared by base name: "C:\x\ntdll.dll" becomes "ntdll". Only the last extension is removed,
    // so "a.b.dll" becomes "a.b", and the comparison is case-sensitive.
    std::wstring name = modulePath;
    const size_t folder = name.find_last_of(L"\\/");
    if (folder != std::wstring::npos) name.erase(0, folder + 1);
    const size_t extension = name.rfind(L'.');
    if (extension != std::wstring::npos) name.erase(extension);
    for (const auto& entry : DumpModules()) {
        if (entry == name) return true;
    }
    return false;
}

BOOL CALLBACK DumpModuleCallback(PVOID, PMINIDUMP_CALLBACK_INPUT input,
                                 PMINIDUMP_CALLBACK_OUTPUT output) {
    if (!input || !output) return FALSE;
    switch (input->CallbackType) {
        case ModuleCallback:
            // Only modules whose data segment would be written are checked; a module outside the
            // list keeps its other parts but loses its data sections.
            if ((output->ModuleWriteFlags & ModuleWriteDataSeg) &&
                !IsDumpModule(input->Module.FullPath)) {
                const std::string path =
                    Korvix::WideToNarrow(input->Module.FullPath ? input->Module.FullPath : L"");
                std::printf("Excluding module data sections: %s \n", path.c_str());
                output->ModuleWriteFlags &= ~static_cast<ULONG>(ModuleWriteDataSeg);
            }
            return TRUE;
        case ThreadCallback:
        case ThreadExCallback:
        case IncludeThreadCallback:
        case IncludeModuleCallback:
            // These types are accepted unchanged; any other callback type returns FALSE.
            return TRUE;
        default:
            return FALSE;
    }
}

void InstallCrashHandler(const std::wstring& programFileName) {
    AddDumpModule(L"ntdll");
    // An empty program name leaves "ntdll" last, so the dump is named after it.
    if (!programFileName.empty()) AddDumpModule(programFileName);
    // The dump is named after the last entry; the path is made now, as the
    // filter must not allocate.
    const std::wstring path = GetModuleFolder() + DumpModules().back() + L".dmp";
    // A path that is too long installs no filter at all.
    if (path.size() >= MAX_PATH) return;
    // copy writes no terminator, so it is added on the next line.
    path.copy(g_dumpPath, path.size());
    g_dumpPath[path.size()] = L'\0';
    ::SetUnhandledExceptionFilter(CrashExceptionFilter);
}
