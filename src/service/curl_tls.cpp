#include "curl_tls.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::wstring& path, std::string* content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    content->clear();
    // One block of the file's size, not one per doubling while reading.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        content->reserve(static_cast<size_t>(size.QuadPart));
    char buffer[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        content->append(buffer, got);
    }
    CloseHandle(file);
    return ok;
}

// The system's bundle joined with an extra CA, made once per distinct extra
// CA content and kept for the life of the process, so libcurl can use it
// without a copy. Read and joined anew for every request, the bundle (a few
// hundred KiB) made several large blocks per request that came and went on
// the transfer threads and left their heaps larger.
struct JoinedBundle {
    std::string extra;
    std::string joined;
};

std::mutex& BundleLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Never destroyed: transfers still running at exit point into the bundles.
std::vector<std::unique_ptr<JoinedBundle>>& Bundles() {
    static auto* bundles = new std::vector<std::unique_ptr<JoinedBundle>>;
    return *bundles;
}

const std::string& JoinedWithSystem(const CurlApi& api, CURL* curl, std::string extra) {
    std::lock_guard lock(BundleLock());
    for (const auto& bundle : Bundles())
        if (bundle->extra == extra) return bundle->joined;
    auto bundle = std::make_unique<JoinedBundle>();
    char* systemBundle = nullptr;
    std::string system;
    if (api.curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle &&
        ReadWholeFile(win32::ToWindowsPath(systemBundle), &system)) {
        bundle->joined = std::move(system);
        bundle->joined.reserve(bundle->joined.size() + 1 + extra.size());
        bundle->joined += '\n';
    }
    bundle->joined += extra;
    bundle->extra = std::move(extra);
    Bundles().push_back(std::move(bundle));
    return Bundles().back()->joined;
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
    std::string extra;
    if (caPath.empty() || !ReadWholeFile(caPath, &extra)) return;
    // The extra CA joins the system's bundle in one in-memory bundle.
    const std::string& bundle = JoinedWithSystem(api, curl, std::move(extra));
    struct curl_blob blob;
    blob.data = const_cast<char*>(bundle.data());
    blob.len = bundle.size();
    blob.flags = CURL_BLOB_NOCOPY;
    api.curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}
