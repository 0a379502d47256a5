// The libcurl entry points the program uses. libcurl is not linked: every
// user (each service-call object, each file transfer) loads its own table
// from "libcurl.dll" in the program folder at run time.
#pragma once

#include <windows.h>

#include <curl/curl.h>

#include <string>

struct CurlApi {
    std::wstring modulePath;

    decltype(&::curl_easy_init) curl_easy_init = nullptr;
    decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
    decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
    decltype(&::curl_easy_pause) curl_easy_pause = nullptr;
    decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
    decltype(&::curl_slist_append) curl_slist_append = nullptr;
    decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;

    // Loads the library at `path` and resolves the nine entry points. When
    // the library or a module it depends on is missing, "win32\normaliz.dll"
    // from the same folder is loaded first and the library tried once more.
    // True only when all nine names were found. The library stays loaded
    // for the life of the process.
    bool LoadCurlApi(const std::wstring& path);

    // True when every entry point is set.
    bool IsUsable() const;
};
