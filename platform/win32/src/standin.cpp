// The stand-in root, the drive table and the translation between Windows
// paths (what program code uses) and POSIX paths (what the system uses).
#include "win32/standin.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "folder_names.h"
#include "standin_internal.h"
#include "win32/text.h"

namespace win32 {
namespace {

// Shared by every function below; lock guards all fields, and the drive list loads on first use
// from the root folder.
struct StandinState {
    std::mutex lock;
    std::string root;  // empty until first use
    bool drivesLoaded = false;
    std::vector<DriveEntry> drives;
    // Run by UseStandinRoot each time the root changes.
    std::vector<std::function<void()>> callbacks;
};

StandinState& State() {
    static StandinState* state = new StandinState;  // lives past static destruction
    return *state;
}

// Creates every missing folder of `path`; the last one gets `mode`.
void MakeFolders(const std::string& path, mode_t lastMode = 0777) {
    // Calls mkdir for each prefix and ignores errors, so folders that already exist are passed
    // over: "/a/b" makes "/a" with mode 0777 and "/a/b" with lastMode, both reduced by the umask.
    if (path.empty()) return;
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty()) {
            bool last = next >= path.size();
            ::mkdir(partial.c_str(), last ? lastMode : 0777);
        }
        pos = next + 1;
    }
}

// WIN32_STANDIN_ROOT wins; next comes XDG_DATA_HOME, but only when it is absolute; otherwise the
// root is ~/.local/share/win32-standin.
std::string DefaultRoot() {
    const char* chosen = std::getenv("WIN32_STANDIN_ROOT");
    if (chosen && *chosen) return detail::NormalizePosixPath(chosen);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return detail::NormalizePosixPath(std::string(xdg) + "/win32-standin");
    return detail::NormalizePosixPath(detail::PosixHomeFolder() + "/.local/share/win32-standin");
}

// The caller must hold state.lock; the root is chosen once and created with mode 0700 only when it
// is missing.
std::string RootLocked(StandinState& state) {
    if (state.root.empty()) {
        state.root = DefaultRoot();
        struct stat info;
        if (::stat(state.root.c_str(), &info) != 0) MakeFolders(state.root, 0700);
    }
    return state.root;
}

const char* TypeName(UINT type) {
    switch (type) {
        case 2:
            return "removable";
        case 3:
            return "fixed";
        case 4:
            return "remote";
        case 5:
            return "cdrom";
        case 6:
            return "ramdisk";
        default:
            return "unknown";
    }
}

// A known name gives its index, so "remote" gives 4; a digit string gives its number, so "7" gives
// 7; anything else gives 3, fixed.
UINT TypeFromName(const std::string& name) {
    static const char* names[] = {"unknown", "noroot", "removable", "fixed",
                                  "remote",  "cdrom",  "ramdisk"};
    for (UINT i = 0; i < 7; ++i) {
        if (name == names[i]) return i;
    }
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit))
        return UINT(std::stoul(name));
    return 3;
}

// Builds the C: skeleton under the root: C: is drive_c, D: is the user's home, and Z: is "/" typed
// 4; the list is not written to drives.ini, so it is rebuilt on each load until SetDrives writes
// one.
std::vector<DriveEntry> DefaultDrives(const std::string& root) {
    std::string driveC = root + "/drive_c";
    std::string user = detail::PosixUserName();
    MakeFolders(driveC + "/Windows/System32/config");
    // An empty software hive, where the system keeps the file of
    // HKEY_LOCAL_MACHINE\SOFTWARE (the live registry has the values).
    int hive = ::open((driveC + "/Windows/System32/config/software").c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // O_CREAT without O_TRUNC leaves an existing hive untouched.
    if (hive >= 0) ::close(hive);
    MakeFolders(driveC + "/Users/" + user + "/AppData/Roaming");
    MakeFolders(driveC + "/Users/" + user + "/AppData/Local/Temp");
    std::vector<DriveEntry> drives(3);
    drives[0].letter = L'C';
    drives[0].posixRoot = driveC;
    drives[0].type = 3;
    drives[1].letter = L'D';
    drives[1].posixRoot = detail::NormalizePosixPath(detail::PosixHomeFolder());
    drives[1].type = 3;
    drives[2].letter = L'Z';
    drives[2].posixRoot = "/";
    drives[2].type = 4;
    return drives;
}

// drives.ini: one section per drive, UTF-8.
//   [C:]
//   root=/home/me/.local/share/win32-standin/drive_c
//   type=fixed
//   total=1000000     (optional: reported instead of the real figure)
//   free=5000         (optional)
std::vector<DriveEntry> ParseDrives(std::istream& in) {
    std::vector<DriveEntry> drives;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A header takes its letter from the second character, in upper case, so "[c:]" gives C; a
        // lone "[" gives '?', which is dropped below.
        if (line[0] == '[') {
            DriveEntry entry;
            entry.letter =
                (line.size() > 1) ? WCHAR(std::toupper(static_cast<unsigned char>(line[1]))) : L'?';
            drives.push_back(entry);
            continue;
        }
        // Keys before the first header belong to no drive and are ignored.
        if (drives.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        DriveEntry& entry = drives.back();
        // stoull throws on text such as "lots" and on overflow; only that key is lost.
        try {
            if (key == "root")
                entry.posixRoot = detail::NormalizePosixPath(value);
            else if (key == "type")
                entry.type = TypeFromName(value);
            else if (key == "total")
                entry.totalBytes = std::stoull(value);
            else if (key == "free")
                entry.freeBytes = std::stoull(value);
        } catch (const std::exception&) {
            // A figure that does not parse is left unreported.
        }
    }
    // Drops letters outside A to Z and drives without a root, then sorts by letter.
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [](const DriveEntry& d) {
                                    return d.letter < L'A' || d.letter > L'Z' ||
                                           d.posixRoot.empty();
                                }),
                 drives.end());
    std::sort(drives.begin(), drives.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return drives;
}

// Loaded once per root or SetDrives call; the defaults are used only when drives.ini cannot be
// opened.
const std::vector<DriveEntry>& DrivesLocked(StandinState& state) {
    if (!state.drivesLoaded) {
        std::string root = RootLocked(state);
        std::ifstream in(root + "/drives.ini");
        state.drives = in ? ParseDrives(in) : DefaultDrives(root);
        state.drivesLoaded = true;
    }
    return state.drives;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// lstat, so a dangling link still counts as existing.
bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

using detail::FindNameInFolder;
using detail::FolderLookup;
using detail::HasFolderListing;

// `name` inside `folder` (empty: `name` alone).
std::string WithName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// When `path` does not exist as written, looks up each component that does
// not exist exactly among its folder's entries without regard to case. The
// first `fixedLength` characters (a drive's root) are taken as they are.
//
// The common case, a missing or differently cased last name in a folder that
// exists as written, is answered from the folder's listing (folder_names.h):
// one stat of the folder once the listing is kept.
std::string ResolveCase(const std::string& path, size_t fixedLength) {
    if (path.empty()) return path;
    const size_t slash = path.rfind('/');
    const bool hasFolder = slash != std::string::npos;
    const std::string folder =
        !hasFolder ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    const std::string name = hasFolder ? path.substr(slash + 1) : path;
    // True only when the last component is a real name past the fixed root; for root "/r/drive_c",
    // the path "/r/drive_c" itself is false, so the root is never case-resolved.
    const bool lastIsName = !name.empty() && name != "." && name != ".." &&
                            (!hasFolder || slash + 1 >= fixedLength) && path.size() > fixedLength;
    // The folder's answer for the name, unless the folder cannot be listed.
    const auto fromFolder = [&](std::string* answer) {
        std::string actual;
        switch (FindNameInFolder(folder, name, &actual)) {
            case FolderLookup::kExact:
            case FolderLookup::kMissing:
                *answer = path;
                return true;
            case FolderLookup::kOtherCase:
                *answer = hasFolder ? WithName(folder, actual) : actual;
                return true;
            case FolderLookup::kNoFolder:
                break;
        }
        return false;
    };
    std::string answer;
    // A kept listing answers without a stat of the path.
    if (lastIsName && HasFolderListing(folder) && fromFolder(&answer)) return answer;
    if (Exists(path)) return path;
    // Only when the name's folder is missing as written is every component
    // looked at.
    if (lastIsName && fromFolder(&answer)) return answer;
    // Walks the components one by one, each joined to the part already resolved.
    std::string resolved = path.substr(0, fixedLength);
    size_t pos = fixedLength;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string component = path.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty()) continue;
        std::string joined = WithName(resolved, component);
        // "." and ".." are taken as written, and so is any component that exists exactly.
        if (component != "." && component != ".." && !Exists(joined)) {
            std::string actual;
            switch (FindNameInFolder(resolved.empty() ? "." : resolved, component, &actual)) {
                case FolderLookup::kOtherCase:
                    joined = WithName(resolved, actual);
                    break;
                case FolderLookup::kMissing:
                case FolderLookup::kNoFolder: {
                    // Missing in every case (or its folder is): nothing below
                    // it exists, so the rest stays as written.
                    std::string rest = next < path.size() ? path.substr(next) : std::string();
                    return joined + rest;
                }
                // kExact needs no change: joined stays as written.
                default:
                    break;
            }
        }
        resolved = joined;
    }
    return resolved;
}

std::string CurrentFolder() {
    std::string buffer(4096, '\0');
    // Falls back to "/" when getcwd fails, for example when the path is longer than 4096 bytes.
    if (!::getcwd(buffer.data(), buffer.size())) return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string JoinUnderRoot(const std::string& root, const std::string& rest) {
    std::string normalizedRest =
        detail::NormalizePosixPath("/" + rest);  // cannot climb above the root
    if (normalizedRest == "/") return root;
    return root == "/" ? normalizedRest : root + normalizedRest;
}

}  // namespace

namespace detail {

// Tries the password entry first, then USER, then the literal "user".
std::string PosixUserName() {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return (user && *user) ? user : "user";
}

std::string PosixHomeFolder() {
    const char* home = std::getenv("HOME");
    // HOME is used only when it is absolute; otherwise the password entry is used, then "/".
    if (home && *home == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// Examples: "/a/./b/../c" gives "/a/c", "/.." gives "/", "../a/.." gives "..", and "" or "a/.."
// gives ".".
std::string NormalizePosixPath(const std::string& posixPath) {
    bool absolute = !posixPath.empty() && posixPath[0] == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= posixPath.size()) {
        size_t next = posixPath.find('/', pos);
        if (next == std::string::npos) next = posixPath.size();
        std::string part = posixPath.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;
        }
        parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result += '/';
        result += parts[i];
    }
    if (result.empty()) result = ".";
    return result;
}

// Callbacks are stored under the lock and run by UseStandinRoot after the lock is released.
void OnStandinRootChanged(std::function<void()> callback) {
    StandinState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.callbacks.push_back(std::move(callback));
}

// name is appended as given; the folder is created with mode 0700 only when missing.
std::string StandinSubfolder(const std::string& name) {
    std::string folder = StandinRoot() + "/" + name;
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) MakeFolders(folder, 0700);
    return folder;
}

}  // namespace detail

std::string StandinRoot() {
    StandinState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return RootLocked(state);
}

// setenv makes DefaultRoot and child processes agree on the new root, and clearing the drives
// makes the next lookup reload from it.
void UseStandinRoot(const std::string& posixFolder) {
    StandinState& state = State();
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.root = detail::NormalizePosixPath(posixFolder);
        struct stat info;
        if (::stat(state.root.c_str(), &info) != 0) MakeFolders(state.root, 0700);
        ::setenv("WIN32_STANDIN_ROOT", state.root.c_str(), 1);
        state.drivesLoaded = false;
        state.drives.clear();
        // The callbacks are copied so they run outside the lock; a callback may call StandinRoot
        // or Drives without deadlocking the mutex, which is not recursive.
        callbacks = state.callbacks;
    }
    for (auto& callback : callbacks) callback();
}

std::vector<DriveEntry> Drives() {
    StandinState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return DrivesLocked(state);
}

// Writes every drive to drives.ini and clears the cached list; the next lookup reads the file back
// instead of using drives as given.
void SetDrives(const std::vector<DriveEntry>& drives) {
    StandinState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::string root = RootLocked(state);
    std::ostringstream out;
    out << "# Drive letters of the simulated Windows and the folders they stand for.\n";
    for (const DriveEntry& drive : drives) {
        // The letter is written in upper case, and total and free are written only when set.
        out << '[' << char(std::toupper(int(drive.letter))) << ":]\n";
        out << "root=" << drive.posixRoot << '\n';
        out << "type=" << TypeName(drive.type) << '\n';
        if (drive.totalBytes) out << "total=" << *drive.totalBytes << '\n';
        if (drive.freeBytes) out << "free=" << *drive.freeBytes << '\n';
    }
    std::string temp = root + "/drives.ini.tmp";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
    }
    // The file is written as a temporary and then renamed, so a reader finds either the old file
    // or the new one, never a partial write.
    std::rename(temp.c_str(), (root + "/drives.ini").c_str());
    state.drivesLoaded = false;
    state.drives.clear();
}

// Maps a Windows path to a POSIX path by way of the drive table, then matches components to the
// case of the names on disk.
std::string ToPosixPath(const std::wstring& windowsPath) {
    std::wstring path = windowsPath;
    // Long-path prefix: \\?\C:\... names the same file as C:\...
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'?' &&
        IsSeparator(path[3])) {
        path = path.substr(4);
    }
    std::string root;  // POSIX folder the path is rooted in, or empty when relative
    std::wstring rest;
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
        WCHAR letter = WCHAR(std::towupper(path[0]));
        std::vector<DriveEntry> drives = Drives();
        auto drive = std::find_if(drives.begin(), drives.end(),
                                  [&](const DriveEntry& d) { return d.letter == letter; });
        // An unknown letter maps under "/.no-drive-X" in the root, a folder that is never created.
        if (drive == drives.end()) {
            // No such drive: a folder that never exists, so callers see a missing path.
            root = StandinRoot() + "/.no-drive-" + char(letter);
        } else {
            root = drive->posixRoot;
        }
        rest = path.substr(2);
        // "C:name" is joined to the current folder only when that folder lies on C:; otherwise it
        // is joined to the drive's root.
        if (rest.empty() || !IsSeparator(rest[0])) {
            // "C:name" is relative to the current folder when it is on that drive.
            std::wstring current = ToWindowsPath(CurrentFolder());
            if (!current.empty() && WCHAR(std::towupper(current[0])) == letter)
                root = CurrentFolder();
        }
    } else if (!path.empty() && IsSeparator(path[0])) {
        // "\\\\server\\share" becomes "/server/share", because the repeated slashes collapse in
        // JoinUnderRoot.
        if (path.size() >= 2 && IsSeparator(path[1])) {
            // A network name has no drive here; leave it as a POSIX absolute path.
            root = "/";
        } else {
            // A path rooted without a drive uses the current folder's drive; when no drive
            // matches, "/" is the root.
            std::wstring current = ToWindowsPath(CurrentFolder());
            WCHAR letter = current.empty() ? L'Z' : WCHAR(std::towupper(current[0]));
            root = "/";
            for (const DriveEntry& d : Drives()) {
                if (d.letter == letter) root = d.posixRoot;
            }
        }
        rest = path;
    } else {
        rest = path;
    }
    std::string restUtf8 = ToUtf8(rest);
    std::replace(restUtf8.begin(), restUtf8.end(), '\\', '/');
    // A relative path only loses repeated slashes; "." and ".." stay, and it remains relative to
    // the current folder.
    if (root.empty()) {
        // Relative: stays relative to the current folder.
        std::string relative;
        for (size_t i = 0; i < restUtf8.size(); ++i) {
            if (restUtf8[i] == '/' && !relative.empty() && relative.back() == '/') continue;
            relative += restUtf8[i];
        }
        return ResolveCase(relative, 0);
    }
    std::string joined = JoinUnderRoot(root, restUtf8);
    // The root's length is fixed, so the drive root itself is never case-resolved.
    return ResolveCase(joined, root.size());
}

std::string ToPosixPathA(const char* ansiPath) {
    // A null path gives an empty string.
    if (!ansiPath) return std::string();
    return ToPosixPath(Widen(ansiPath));
}

// A relative path only has its slashes flipped; an absolute one is normalized and then given to
// the drive with the longest matching root.
std::wstring ToWindowsPath(const std::string& posixPath) {
    if (posixPath.empty() || posixPath[0] != '/') {
        std::wstring relative = FromUtf8(posixPath);
        std::replace(relative.begin(), relative.end(), L'/', L'\\');
        return relative;
    }
    std::string path = detail::NormalizePosixPath(posixPath);
    const DriveEntry* best = nullptr;
    size_t bestLength = 0;
    std::vector<DriveEntry> drives = Drives();
    for (const DriveEntry& drive : drives) {
        const std::string& root = drive.posixRoot;
        // A root matches only at a component boundary, so root "/home/me" matches "/home/me/x" but
        // not "/home/mex"; "/" matches everything with length 0.
        bool matches = root == "/" || path == root ||
                       (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                        path[root.size()] == '/');
        size_t length = root == "/" ? 0 : root.size();
        if (matches && (!best || length > bestLength)) {
            best = &drive;
            bestLength = length;
        }
    }
    // When no drive has "/" as its root, an unmatched path is returned in POSIX form with
    // backslashes.
    if (!best) {
        std::wstring unmapped = FromUtf8(path);
        std::replace(unmapped.begin(), unmapped.end(), L'/', L'\\');
        return unmapped;
    }
    // For D: at "/home/me", "/home/me/x/y" gives "D:\\x\\y", and the root itself gives "D:\\".
    std::string rest = path.substr(bestLength);
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    std::wstring result;
    result += best->letter;
    result += L":\\";
    std::wstring wideRest = FromUtf8(rest);
    std::replace(wideRest.begin(), wideRest.end(), L'/', L'\\');
    return result + wideRest;
}

}  // namespace win32
