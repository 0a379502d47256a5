// Process-wide resources of the kit: the module instance, the resource path
// and the skin zip. Zip entries are found without regard to case, with "\"
// and "/" alike.
#include <zip.h>

#include <cwctype>
#include <map>
#include <mutex>

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {

// Builds the key that both the index and every lookup use, so case and separator style never
// matter: "\Skin\Main.XML" becomes "/skin/main.xml" in the loop and then "skin/main.xml" once the
// leading slashes are stripped. Lowercasing goes through towlower, so non-ASCII letters follow the
// current C locale.
std::wstring NormalizeEntryName(const std::wstring& name) {
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        if (c == L'\\') c = L'/';
        out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    while (!out.empty() && out.front() == L'/') out.erase(out.begin());
    return out;
}

// Holds one archive in memory together with a name index that is built when it opens; Read looks
// entries up through the same normalized names.
class SkinZip {
public:
    ~SkinZip() { Close(); }

    // Takes ownership of the archive bytes. The libzip buffer source reads from data_, so data_
    // must stay unchanged while the archive is open. Any previous archive is closed first.
    bool Open(std::vector<BYTE> bytes) {
        Close();
        data_ = std::move(bytes);
        zip_error_t error;
        zip_error_init(&error);
        // The zero flag tells libzip not to free the buffer, so data_ keeps ownership of it.
        zip_source_t* source = zip_source_buffer_create(data_.data(), data_.size(), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            return false;
        }
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!archive_) {
            // When the open fails, no archive has taken over the source, so it is freed here.
            zip_source_free(source);
            data_.clear();
            return false;
        }
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name =
                zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            if (!name) continue;
            // Under ENC_GUESS the names come back as UTF-8 and are widened before they are
            // normalized. Entries that differ only in case or separator share one key, and the
            // later index wins.
            index_[NormalizeEntryName(win32::FromUtf8(name))] = static_cast<zip_uint64_t>(i);
        }
        return true;
    }

    void Close() {
        // The archive is discarded before data_ is cleared because its source still reads from
        // data_.
        if (archive_) zip_discard(archive_);
        archive_ = nullptr;
        index_.clear();
        data_.clear();
    }

    bool IsOpen() const { return archive_ != nullptr; }

    // Fails and leaves out untouched when no archive is open or the name is unknown. The size
    // comes from the entry's stat, so an entry whose size libzip cannot report is not read.
    bool Read(const std::wstring& name, std::vector<BYTE>& out) {
        if (!archive_) return false;
        auto it = index_.find(NormalizeEntryName(name));
        if (it == index_.end()) return false;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return false;
        zip_file_t* file = zip_fopen_index(archive_, it->second, 0);
        if (!file) return false;
        out.resize(static_cast<size_t>(st.size));
        zip_int64_t done = 0;
        // zip_fread can return fewer bytes than asked for, so reading repeats until the stat size
        // is reached. A result of 0 or an error stops the loop, and the size check below then
        // clears out and fails.
        while (done < static_cast<zip_int64_t>(st.size)) {
            const zip_int64_t n =
                zip_fread(file, out.data() + done, st.size - static_cast<zip_uint64_t>(done));
            if (n <= 0) break;
            done += n;
        }
        zip_fclose(file);
        if (done != static_cast<zip_int64_t>(st.size)) {
            out.clear();
            return false;
        }
        return true;
    }

private:
    std::vector<BYTE> data_;
    zip_t* archive_ = nullptr;
    std::map<std::wstring, zip_uint64_t> index_;
};

// All process-wide state sits behind one recursive lock. A null resourceDll makes GetResourceDll
// fall back to instance.
struct KitResources {
    std::recursive_mutex lock;
    HINSTANCE instance = nullptr;
    HINSTANCE resourceDll = nullptr;
    CDuiString resourcePath;
    CDuiString resourceZip;
    bool cachedZip = false;
    SkinZip zip;
};

// The object is never deleted, so calls made while static objects are being destroyed still find
// it.
KitResources& Resources() {
    static KitResources* resources = new KitResources;  // lives until exit
    return *resources;
}

// Reads in 64 KiB chunks until ReadFile reports zero bytes, which marks the end of the file. out
// is cleared first, so a read error can leave a partial buffer behind a false result.
bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& out) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    out.clear();
    BYTE buffer[65536];
    DWORD got = 0;
    bool ok = true;
    for (;;) {
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    CloseHandle(file);
    return ok;
}

bool IsAbsolutePath(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') ||
           (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

}  // namespace

HINSTANCE CPaintManagerUI::GetInstance() { return Resources().instance; }

// Keeps the trailing separator, so a module at "dir\app.exe" yields "dir\".
CDuiString CPaintManagerUI::GetInstancePath() {
    WCHAR path[MAX_PATH + 1] = {};
    GetModuleFileNameW(Resources().instance, path, MAX_PATH);
    std::wstring text = path;
    const size_t slash = text.find_last_of(L"\\/");
    if (slash != std::wstring::npos) text.resize(slash + 1);
    return CDuiString(text);
}

CDuiString CPaintManagerUI::GetCurrentPath() {
    WCHAR path[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, path);
    return CDuiString(path);
}

HINSTANCE CPaintManagerUI::GetResourceDll() {
    KitResources& r = Resources();
    return r.resourceDll ? r.resourceDll : r.instance;
}

const CDuiString& CPaintManagerUI::GetResourcePath() { return Resources().resourcePath; }

const CDuiString& CPaintManagerUI::GetResourceZip() { return Resources().resourceZip; }

bool CPaintManagerUI::IsCachedResourceZip() { return Resources().cachedZip; }

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { Resources().instance = hInst; }

void CPaintManagerUI::SetCurrentPath(LPCTSTR pStrPath) { SetCurrentDirectoryW(pStrPath); }

void CPaintManagerUI::SetResourceDll(HINSTANCE hInst) { Resources().resourceDll = hInst; }

// Null and empty give an empty path. Any other path gets a trailing backslash, so "skin" becomes
// "skin\" and file names can be appended directly.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    std::wstring path = pStrPath ? pStrPath : L"";
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    r.resourcePath = path;
}

void CPaintManagerUI::SetResourceZip(LPCVOID pVoid, unsigned int len) {
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    const BYTE* bytes = static_cast<const BYTE*>(pVoid);
    // The name and flag are set first and reset on failure; a failed Open has already closed the
    // previous archive.
    r.resourceZip = L"membuffer";
    r.cachedZip = true;
    if (!bytes || !r.zip.Open(std::vector<BYTE>(bytes, bytes + len))) {
        r.resourceZip.Empty();
        r.cachedZip = false;
    }
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip) {
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    std::wstring name = pstrZip ? pstrZip : L"";
    std::vector<BYTE> bytes;
    const std::wstring path =
        IsAbsolutePath(name) ? name : std::wstring(r.resourcePath.Str()) + name;
    // State is cleared before loading, so any failure leaves no archive and an empty name. The
    // archive is held in memory whatever bCachedResourceZip says; the flag is just recorded for
    // IsCachedResourceZip.
    r.resourceZip.Empty();
    r.cachedZip = false;
    if (name.empty() || !ReadWholeFile(path, bytes) || !r.zip.Open(std::move(bytes))) {
        r.zip.Close();
        return;
    }
    r.resourceZip = name;
    r.cachedZip = bCachedResourceZip;
}

bool CPaintManagerUI::LoadZipFile(LPCTSTR pstrName, std::vector<BYTE>& data) {
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    return pstrName && r.zip.Read(pstrName, data);
}

// While an archive is open, only the archive is searched. Otherwise a relative name is tried under
// the resource path and then as given, which CreateFileW resolves against the current directory;
// an absolute name is read once.
bool CPaintManagerUI::ReadResourceFile(LPCTSTR pstrName, std::vector<BYTE>& data) {
    if (!pstrName || !*pstrName) return false;
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    if (r.zip.IsOpen()) return r.zip.Read(pstrName, data);
    const std::wstring name = pstrName;
    if (!IsAbsolutePath(name) && ReadWholeFile(std::wstring(r.resourcePath.Str()) + name, data))
        return true;
    return ReadWholeFile(name, data);
}

// Releases the archive and its name; the instance, resource path and resource DLL stay set.
void CPaintManagerUI::Term() {
    KitResources& r = Resources();
    std::lock_guard guard(r.lock);
    r.zip.Close();
    r.resourceZip.Empty();
    r.cachedZip = false;
}

}  // namespace DuiLib
