#include "curl_tls.h"

namespace {

// Whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::wstring& path, std::string* content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    content->clear();
    char buffer[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        content->append(buffer, got);
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

void ApplyTlsTrust(const CurlApi& api, CURL* curl, const std::wstring& extraCaFile) {
    api.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A deployment file written on this machine may name the CA by its
    // POSIX path.
    std::wstring caPath = !extraCaFile.empty() && extraCaFile[0] == L'/'
                              ? win32::ToWindowsPath(win32::ToUtf8(extraCaFile))
                              : extraCaFile;
    std::string bundle;
    if (caPath.empty() || !ReadWholeFile(caPath, &bundle)) return;
    // The extra CA joins the system's bundle in one in-memory bundle.
    char* systemBundle = nullptr;
    std::string system;
    if (api.curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle &&
        ReadWholeFile(win32::ToWindowsPath(systemBundle), &system)) {
        bundle = system + "\n" + bundle;
    }
    struct curl_blob blob;
    blob.data = bundle.data();
    blob.len = bundle.size();
    blob.flags = CURL_BLOB_COPY;
    api.curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}
