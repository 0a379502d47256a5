// LoadLibrary and friends over dlopen. An HMODULE is the dlopen handle of
// the library (the program's own handle for the program), or the address of
// a marker for the built-in kernel32 module, whose few functions come from a
// table.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "files_internal.h"
#include "module_internal.h"
#include "process_internal.h"
#include "win32/errors.h"
#include "win32/modules.h"
#include "win32/standin.h"
#include "win32/system.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

char g_kernel32Marker;

HMODULE Kernel32Module() { return reinterpret_cast<HMODULE>(&g_kernel32Marker); }

struct LoadedModule {
    int references = 0;   // LoadLibrary calls not yet freed
    bool pinned = false;  // found by GetModuleHandle: holds one reference of ours forever
};

struct ModuleTable {
    std::mutex lock;
    void* program = nullptr;
    std::map<void*, LoadedModule> modules;
};

ModuleTable& LoadedModules() {
    static ModuleTable* table = new ModuleTable;  // lives past static destruction
    return *table;
}

void* ProgramHandleLocked(ModuleTable& table) {
    if (!table.program) table.program = ::dlopen(nullptr, RTLD_NOW);
    return table.program;
}

std::wstring Lower(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') c = WCHAR(c - L'A' + L'a');
    }
    return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsKernel32(const std::wstring& fileName) {
    std::wstring lower = Lower(fileName);
    return lower == L"kernel32" || lower == L"kernel32.dll";
}

// The files "name" may stand for in one folder: the name itself and, for
// "X.dll", the shared libraries "libX.so" and "X.so" beside it.
std::vector<std::string> FolderCandidates(const std::string& folder, const std::wstring& fileName) {
    std::vector<std::string> candidates{folder + "/" + win32::ToUtf8(fileName)};
    std::wstring lower = Lower(fileName);
    if (EndsWith(lower, L".dll")) {
        std::vector<std::wstring> stems{fileName.substr(0, fileName.size() - 4)};
        if (stems[0] != lower.substr(0, lower.size() - 4))
            stems.push_back(lower.substr(0, lower.size() - 4));
        for (const auto& stem : stems) {
            candidates.push_back(folder + "/lib" + win32::ToUtf8(stem) + ".so");
            candidates.push_back(folder + "/" + win32::ToUtf8(stem) + ".so");
        }
    }
    return candidates;
}

// Names the system's loader finds a library under when no file of ours
// matches: "libX.dll" and "X.dll" are the system's libX.so.
std::vector<std::string> SystemCandidates(const std::wstring& fileName) {
    std::wstring lower = Lower(fileName);
    if (!EndsWith(lower, L".dll")) return {win32::ToUtf8(fileName)};
    std::string stem = win32::ToUtf8(lower.substr(0, lower.size() - 4));
    std::string soname = (stem.rfind("lib", 0) == 0 ? stem : "lib" + stem) + ".so";
    // Without development packages only the versioned name exists.
    static const std::map<std::string, std::string> kVersioned = {
        {"libcurl.so", "libcurl.so.4"},
        {"libz.so", "libz.so.1"},
    };
    std::vector<std::string> names{soname};
    auto versioned = kVersioned.find(soname);
    if (versioned != kVersioned.end()) names.push_back(versioned->second);
    return names;
}

// Adds one dlopen reference to the table. Caller holds the lock.
HMODULE KeepLocked(ModuleTable& table, void* handle, bool pinOnly) {
    auto found = table.modules.find(handle);
    if (pinOnly) {
        if (found != table.modules.end()) {
            ::dlclose(handle);  // already ours: GetModuleHandle adds no reference
        } else {
            table.modules[handle].pinned = true;
        }
    } else {
        table.modules[handle].references++;
    }
    return reinterpret_cast<HMODULE>(handle);
}

// Loads (or, with noLoad, finds among the loaded) the module a Windows name
// stands for.
HMODULE OpenModule(const std::wstring& name, bool noLoad) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t separator = name.find_last_of(L"\\/");
    bool hasFolder = separator != std::wstring::npos;
    std::wstring fileName = hasFolder ? name.substr(separator + 1) : name;
    if (IsKernel32(fileName)) return Kernel32Module();
    if (!fileName.empty() && fileName.back() == L'.') {
        fileName.pop_back();  // a trailing dot: no extension wanted
    } else if (fileName.find(L'.') == std::wstring::npos) {
        fileName += L".dll";
    }

    std::vector<std::string> folders;
    if (hasFolder) {
        std::string posix = win32::ToPosixPath(name);
        folders.push_back(Folder(posix));
    } else {
        folders.push_back(Folder(ProgramPosixPath()));
        folders.push_back(win32::ToPosixPath(L"C:\\Windows\\System32"));
    }

    ModuleTable& table = LoadedModules();
    std::lock_guard<std::mutex> guard(table.lock);
    std::string program = RealPath(ProgramPosixPath());
    int flags = RTLD_NOW | RTLD_LOCAL | (noLoad ? RTLD_NOLOAD : 0);
    for (const auto& folder : folders) {
        for (const auto& candidate : FolderCandidates(folder, fileName)) {
            if (!IsRegularFile(candidate)) continue;
            if (RealPath(candidate) == program) {
                return reinterpret_cast<HMODULE>(ProgramHandleLocked(table));
            }
            if (!noLoad) {
                // A library already loaded is not opened again.
                void* loaded = ::dlopen(candidate.c_str(), flags | RTLD_NOLOAD);
                if (loaded) return KeepLocked(table, loaded, false);
                // The loader opens the file for reading and shares only
                // reading and deletion, so a handle of ours that keeps
                // others from reading the file, or writes it, stops the load.
                struct stat info;
                if (::stat(candidate.c_str(), &info) == 0 &&
                    OpenWouldConflict(info, GENERIC_READ | GENERIC_EXECUTE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE)) {
                    SetLastError(ERROR_SHARING_VIOLATION);
                    return nullptr;
                }
            }
            void* handle = ::dlopen(candidate.c_str(), flags);
            if (handle) return KeepLocked(table, handle, noLoad);
            SetLastError(noLoad ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
    }
    // The program ships libcurl beside itself on Windows; here the system's
    // libcurl stands in for it wherever the program looks.
    if (!hasFolder || Lower(fileName) == L"libcurl.dll") {
        for (const auto& soname : SystemCandidates(fileName)) {
            void* handle = ::dlopen(soname.c_str(), flags);
            if (handle) return KeepLocked(table, handle, noLoad);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Function pointers travel as FARPROC, as GetProcAddress hands them out.
template <class Function>
FARPROC AsFarproc(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// The few kernel32 functions program code looks up by name.
FARPROC Kernel32Function(const char* name) {
    struct Entry {
        const char* name;
        FARPROC function;
    };
    static const Entry kEntries[] = {
        {"IsWow64Process", AsFarproc(&::IsWow64Process)},
        {"LoadLibraryW", AsFarproc(&::LoadLibraryW)},
        {"LoadLibraryA", AsFarproc(&::LoadLibraryA)},
        {"LoadLibraryExW", AsFarproc(&::LoadLibraryExW)},
        {"GetModuleHandleW", AsFarproc(&::GetModuleHandleW)},
        {"GetModuleFileNameW", AsFarproc(&::GetModuleFileNameW)},
        {"GetProcAddress", AsFarproc(&::GetProcAddress)},
        {"FreeLibrary", AsFarproc(&::FreeLibrary)},
        {"GetSystemWow64DirectoryW", AsFarproc(&::GetSystemWow64DirectoryW)},
        {"Wow64EnableWow64FsRedirection", AsFarproc(&::Wow64EnableWow64FsRedirection)},
    };
    for (const auto& entry : kEntries) {
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    return nullptr;
}

// Copies `text` the way GetModuleFileName does: cut and terminated when the
// buffer is too small, which returns `size` and ERROR_INSUFFICIENT_BUFFER.
template <class Char>
DWORD CopyTruncated(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return DWORD(text.size());
    }
    std::copy(text.begin(), text.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

bool ModulePosixPath(HMODULE module, std::string* path) {
    ModuleDescription description;
    if (!DescribeModule(module, &description)) return false;
    *path = description.posixPath;
    return true;
}

}  // namespace

std::string ProgramPosixPath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, size_t(length));
}

bool DescribeModule(HMODULE module, ModuleDescription* description) {
    ModuleTable& table = LoadedModules();
    std::lock_guard<std::mutex> guard(table.lock);
    if (module == Kernel32Module()) {
        description->identity = &g_kernel32Marker;
        description->builtin = true;
        description->posixPath = win32::ToPosixPath(L"C:\\Windows\\System32\\kernel32.dll");
        return true;
    }
    void* handle = module ? reinterpret_cast<void*>(module) : ProgramHandleLocked(table);
    if (handle != ProgramHandleLocked(table) && !table.modules.count(handle)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    description->identity = map;
    description->loadBias = map->l_addr;
    description->builtin = false;
    description->posixPath =
        (map->l_name && *map->l_name) ? RealPath(map->l_name) : RealPath(ProgramPosixPath());
    return true;
}

}  // namespace win32::detail

using namespace win32::detail;

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(win32::Widen(fileName).c_str(), nullptr, 0);
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
    // LOAD_WITH_ALTERED_SEARCH_PATH changes nothing here: a library's own
    // dependencies are always found by the system loader.
    (void)flags;
    if (!fileName || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMODULE module = OpenModule(fileName, false);
    // A library that brought OpenSSL in (libcurl): it starts without its
    // exit clean-up before anything of the library runs.
    if (module) win32::detail::LeaveOutTlsLibraryExitCleanUp();
    return module;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) {
        ModuleTable& table = LoadedModules();
        std::lock_guard<std::mutex> guard(table.lock);
        return reinterpret_cast<HMODULE>(ProgramHandleLocked(table));
    }
    return OpenModule(moduleName, true);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    const bool pin = flags & GET_MODULE_HANDLE_EX_FLAG_PIN;
    const bool unchanged = flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (module) *module = nullptr;
    if (!module || (flags & ~kKnown) || (pin && unchanged)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        HMODULE found = GetModuleHandleW(moduleName);
        if (!found) return FALSE;
        // A reference of the caller's own, as LoadLibrary gives it.
        if (!unchanged && moduleName) found = OpenModule(moduleName, false);
        *module = found;
        return found != nullptr;
    }
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!moduleName ||
        !::dladdr1(moduleName, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    ModuleTable& table = LoadedModules();
    std::lock_guard<std::mutex> guard(table.lock);
    // The program's own entry is the one without a file name.
    if (!map->l_name || !*map->l_name) {
        *module = reinterpret_cast<HMODULE>(ProgramHandleLocked(table));
        return TRUE;
    }
    void* handle = ::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = KeepLocked(table, handle, unchanged || pin);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // no export ordinals here
        return nullptr;
    }
    if (module == Kernel32Module()) {
        FARPROC function = Kernel32Function(procName);
        if (!function) SetLastError(ERROR_PROC_NOT_FOUND);
        return function;
    }
    ModuleDescription description;
    if (!DescribeModule(module, &description)) return nullptr;
    void* handle = module ? reinterpret_cast<void*>(module)
                          : reinterpret_cast<void*>(GetModuleHandleW(nullptr));
    void* symbol = ::dlsym(handle, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == Kernel32Module()) return TRUE;
    ModuleTable& table = LoadedModules();
    std::lock_guard<std::mutex> guard(table.lock);
    void* handle = reinterpret_cast<void*>(module);
    if (handle && handle == ProgramHandleLocked(table)) return TRUE;
    auto found = table.modules.find(handle);
    if (found == table.modules.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The library stays mapped: system libraries (libcurl and the TLS
    // library under it among them) are not made to be unloaded, and their
    // threads and thread-exit handlers may still point into them. Only this
    // table's count goes down, so a later FreeLibrary past zero fails as on
    // Windows.
    if (found->second.references > 0) {
        struct link_map* map = nullptr;
        ::dlinfo(handle, RTLD_DI_LINKMAP, &map);
        ForgetModuleResources(map);
        if (--found->second.references == 0 && !found->second.pinned) table.modules.erase(found);
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePosixPath(module, &path)) return 0;
    return CopyTruncated(win32::ToWindowsPath(path), fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePosixPath(module, &path)) return 0;
    return CopyTruncated(win32::Narrow(win32::ToWindowsPath(path)), fileName, size);
}
