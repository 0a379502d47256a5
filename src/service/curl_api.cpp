/*
 * Fills CurlApi's table of libcurl entry points from a library loaded at run time. LoadCurlApi
 * loads the module, retrying once after loading a dependency, and resolves each name through
 * Resolve. IsUsable is the check transfers make before calling through the table.
 */
#include "curl_api.h"

#include "korvix/log_util.h"

namespace {

// GetProcAddress's result is cast through void* into the entry's own function-pointer type; false
// when the module does not export the name.
template <class Entry>
bool Resolve(HMODULE module, const char* name, Entry* entry) {
    *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *entry != nullptr;
}

}  // namespace

bool CurlApi::LoadCurlApi(const std::wstring& path) {
#ifdef SEM_FAILCRITICALERRORS
    // Sets the process-wide error mode, replacing its earlier flags, so a failed load returns an
    // error instead of a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS);
#endif
    modulePath = path;
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        // Only a missing-module failure is retried; any other load error gives false at once.
        if (GetLastError() != ERROR_MOD_NOT_FOUND) return false;
        // libcurl's own dependency may sit in a sub-folder of the program.
        size_t slash = path.find_last_of(L'\\');
        // A path with no separator leaves the folder empty, so normaliz.dll is looked up by the
        // relative name alone.
        if (slash == std::wstring::npos) slash = path.find_last_of(L'/');
        std::wstring folder =
            slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        HMODULE normaliz = LoadLibraryW((folder + L"win32\\normaliz.dll").c_str());
        // The handle is logged as 0 when normaliz.dll failed too; the second load of libcurl is
        // tried either way.
        Korvix::CLogUtil::GetInstance(L"main")->LogA(
            "Curl load normaliz.dll[%X]",
            static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(normaliz)));
        module = LoadLibraryW(path.c_str());
        if (!module) return false;
    }
    // &= does not short-circuit, so every name is still looked up after one is missing.
    bool ok = true;
    ok &= Resolve(module, "curl_easy_init", &curl_easy_init);
    ok &= Resolve(module, "curl_easy_setopt", &curl_easy_setopt);
    ok &= Resolve(module, "curl_easy_perform", &curl_easy_perform);
    ok &= Resolve(module, "curl_easy_cleanup", &curl_easy_cleanup);
    ok &= Resolve(module, "curl_easy_strerror", &curl_easy_strerror);
    ok &= Resolve(module, "curl_easy_pause", &curl_easy_pause);
    ok &= Resolve(module, "curl_easy_getinfo", &curl_easy_getinfo);
    ok &= Resolve(module, "curl_slist_append", &curl_slist_append);
    ok &= Resolve(module, "curl_slist_free_all", &curl_slist_free_all);
    return ok;
}

bool CurlApi::IsUsable() const {
    return curl_easy_init && curl_easy_setopt && curl_easy_perform && curl_easy_cleanup &&
           curl_easy_strerror && curl_easy_pause && curl_easy_getinfo && curl_slist_append &&
           curl_slist_free_all;
}
