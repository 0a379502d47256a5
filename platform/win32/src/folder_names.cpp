#include "folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "win32/text.h"

namespace win32::detail {
namespace {

// Wider than the time-stamp steps of the file systems in use (the kernel's
// clock tick; whole seconds or two for some).
constexpr long long kTrustAfterNs = 3'000'000'000LL;
constexpr size_t kMaxFolders = 256;
constexpr size_t kMaxNamesPerFolder = 8192;

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::string AsciiLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A folder's names, indexed for the look-ups: exact, ASCII names by their
// lower-case form, and the other names for a comparison each.
struct Names {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::pair<size_t, std::string>> asciiFolded;  // first wins
    std::vector<std::pair<size_t, std::string>> others;  // with their listing positions

    void Add(const std::string& name) {
        const size_t position = exact.size();
        if (!exact.insert(name).second) return;
        if (IsAscii(name))
            asciiFolded.emplace(AsciiLower(name), std::make_pair(position, name));
        else
            others.emplace_back(position, name);
    }
    size_t Size() const { return exact.size(); }
};

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    Names names;
};

struct Listings {
    std::mutex lock;
    std::unordered_map<std::string, Listing> byFolder;
};

Listings& Kept() {
    static auto* kept = new Listings;  // lives past static destruction
    return *kept;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFolder(const Listing& listing, const struct stat& info) {
    return listing.device == info.st_dev && listing.inode == info.st_ino &&
           SameTime(listing.modified, info.st_mtim) && SameTime(listing.changed, info.st_ctim);
}

long long Nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

FolderLookup Find(const Names& names, const std::string& name, std::string* actual) {
    if (names.exact.count(name)) return FolderLookup::kExact;
    // The first entry in listing order that matches.
    const std::pair<size_t, std::string>* best = nullptr;
    if (IsAscii(name)) {
        auto it = names.asciiFolded.find(AsciiLower(name));
        if (it != names.asciiFolded.end()) best = &it->second;
    }
    for (const auto& other : names.others) {
        if (best && other.first > best->first) break;
        if (SameNameIgnoringCase(other.second, name)) {
            best = &other;
            break;
        }
    }
    if (!best) return FolderLookup::kMissing;
    if (actual) *actual = best->second;
    return FolderLookup::kOtherCase;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
        })) {
        return true;
    }
    bool ascii = std::all_of(a.begin(), a.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) return false;
    std::wstring wa = FromUtf8(a), wb = FromUtf8(b);
    return wa.size() == wb.size() &&
           std::equal(wa.begin(), wa.end(), wb.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(static_cast<wint_t>(x)) ==
                      std::towupper(static_cast<wint_t>(y));
           });
}

bool HasFolderListing(const std::string& folder) {
    Listings& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.byFolder.count(folder) != 0;
}

FolderLookup FindNameInFolder(const std::string& folder, const std::string& name,
                              std::string* actual) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderLookup::kNoFolder;
    Listings& kept = Kept();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        auto it = kept.byFolder.find(folder);
        if (it != kept.byFolder.end()) {
            if (SameFolder(it->second, info)) return Find(it->second.names, name, actual);
            kept.byFolder.erase(it);
        }
    }
    // The times above were taken before the listing is read: a change in
    // between makes the kept times differ from the folder's next time.
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return FolderLookup::kNoFolder;
    Listing listing;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.modified = info.st_mtim;
    listing.changed = info.st_ctim;
    while (dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") listing.names.Add(entryName);
    }
    ::closedir(dir);
    const FolderLookup found = Find(listing.names, name, actual);
    const bool settled = Nanoseconds(info.st_mtim) < Nanoseconds(readAt) - kTrustAfterNs;
    if (settled && listing.names.Size() <= kMaxNamesPerFolder) {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.byFolder.size() >= kMaxFolders) kept.byFolder.clear();
        kept.byFolder[folder] = std::move(listing);
    }
    return found;
}

}  // namespace win32::detail
