// The registry, kept in files under <stand-in root>/registry/.
//
// registry.dat holds HKLM, HKCU and HKU with the refusal marks and the table
// of mounted hives; a mounted hive is a file of the same format. Every call
// holds the process lock and an flock on registry.lock, reloads any file that
// another process replaced, and writes changes to a temporary file that is
// renamed over the old one. A loaded file stays open, so its inode cannot be
// reused and a different inode at the path always means another writer.
//
// File format (UTF-8 text, one record a line):
//   folioka-registry 1
//   key <path>                       components joined by '\', escaped
//   value <name> <type> s:<text>     string data as text, or
//   value <name> <type> x:<hex>      raw bytes
//   refuse <path>                    main file only
//   mount <path> <posix file>        main file only
// Names escape bytes up to the space, '%', '\' and DEL as %XX.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "standin_internal.h"
#include "errno_map.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/text.h"
#include "win32/standin.h"
#include "win32/system.h"

namespace {

using Path = std::vector<std::wstring>;

// ---- names -----------------------------------------------------------------

wchar_t FoldNameChar(wchar_t c) {
    // Folds case so that names compare without regard to it: 'a'..'z' become 'A'..'Z', other ASCII
    // stays, and the listed ranges above 0x7F shift down by 32 (the last by 80), e.g. 0x430
    // becomes 0x410. Both sides of every comparison are folded, so only equality of the results
    // matters.
    if (c >= L'a' && c <= L'z') return c - 32;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F)) {
        return c - 32;
    }
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// The folded form is the key under which children, refused paths and mounts are stored, so
// "Software" and "SOFTWARE" reach the same node.
std::wstring FoldName(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded) c = FoldNameChar(c);
    return folded;
}

// An empty path gives an empty string; the result is only used folded, as a map key for refused
// paths and mounts.
std::wstring Join(const Path& path) {
    std::wstring joined;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) joined += L'\\';
        joined += path[i];
    }
    return joined;
}

// Empty components are dropped, so leading, trailing and doubled separators vanish: "\a\\b\" gives
// {a, b}. Looping while start <= size takes the last component, which has no separator after it;
// an empty string gives an empty path.
Path Split(const std::wstring& text) {
    Path parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ---- text encoding of the files --------------------------------------------

// Writes nothing for a character that has no UTF-8 form.
bool AppendUtf8(std::string& out, wchar_t wc) {
    auto c = static_cast<char32_t>(wc);
    // Surrogate halves and values past 0x10FFFF have no UTF-8 form. Refusing them here lets each
    // caller choose its fallback: '?' for names, hex for value data.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return win32::AppendUtf8(out, c);
}

// Decodes leniently. The lead byte alone decides how many continuation bytes follow, and their top
// bits are not checked. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::wstring DecodeUtf8(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // A byte in 0x80..0xBF in lead position falls to extra 0 and is kept as its own value.
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 0   ? b
                     : extra == 1 ? (b & 0x1F)
                     : extra == 2 ? (b & 0x0F)
                                  : (b & 0x07);
        ++i;
        // A sequence cut short by the end of the text yields the bits gathered so far.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Values above 0xFFFF from four-byte sequences are stored as one wchar_t, not as a pair of
        // units.
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// Control bytes, space, '%', '\' and DEL become '%' plus two upper-case hex digits, e.g. a space
// becomes "%20". This keeps the space that separates fields and the '\' that separates components
// out of every escaped name. Bytes above 0x7F pass unchanged.
std::string Escape(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == '%' || b == '\\' || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses Escape. A '%' without two hex digits after it is kept literally, so text that was never
// escaped reads back as itself.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A character with no UTF-8 form is written as '?', so such a name reads back as a different name.
std::string EscapeName(const std::wstring& name) {
    std::string utf8;
    for (wchar_t c : name) {
        if (!AppendUtf8(utf8, c)) utf8 += '?';
    }
    return Escape(utf8);
}

std::wstring UnescapeName(const std::string& text) { return DecodeUtf8(Unescape(text)); }

// Each component is escaped on its own, so a '\' inside a name becomes %5C and cannot be taken for
// the separator written between components.
std::string EscapePath(const Path& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) out += '\\';
        out += EscapeName(path[i]);
    }
    return out;
}

// Unlike Split, this keeps empty components in the middle, but an empty string gives the empty
// path, which names the root: the tree's own "key" line carries nothing after it.
Path UnescapePath(const std::string& text) {
    Path path;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        path.push_back(UnescapeName(text.substr(start, end - start)));
        start = end + 1;
    }
    return path;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// A string-typed value whose byte count is a whole number of wchar_t units is stored readably as
// "s:" plus escaped UTF-8; the terminating NUL the caller included becomes "%00". Any other value,
// or a string with a unit that has no UTF-8 form, is stored as lower-case hex after "x:": the
// bytes 01 00 00 00 give "x:01000000".
std::string EncodeData(DWORD type, const std::vector<BYTE>& data) {
    if (IsStringType(type) && data.size() % sizeof(wchar_t) == 0) {
        std::string utf8;
        bool ok = true;
        for (size_t i = 0; ok && i < data.size(); i += sizeof(wchar_t)) {
            wchar_t c;
            std::memcpy(&c, data.data() + i, sizeof c);
            ok = AppendUtf8(utf8, c);
        }
        if (ok) return "s:" + Escape(utf8);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out = "x:";
    for (BYTE b : data) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// "s:" text goes back to wchar_t units and "x:" text to bytes from digit pairs, with an odd
// trailing digit dropped. Text with any other prefix gives empty data.
std::vector<BYTE> DecodeData(const std::string& text) {
    std::vector<BYTE> data;
    if (text.rfind("s:", 0) == 0) {
        std::wstring chars = DecodeUtf8(Unescape(text.substr(2)));
        data.resize(chars.size() * sizeof(wchar_t));
        if (!chars.empty()) std::memcpy(data.data(), chars.data(), data.size());
    } else if (text.rfind("x:", 0) == 0) {
        for (size_t i = 2; i + 1 < text.size(); i += 2) {
            data.push_back(static_cast<BYTE>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
        }
    }
    return data;
}

// ---- the tree --------------------------------------------------------------

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Children are keyed by folded name, while `name` keeps the spelling used when the node was first
// made. Values sit in a vector, so lookups are linear and RegEnumValueW's indices follow the order
// in which values were first set.
struct Node {
    std::wstring name;
    std::map<std::wstring, std::unique_ptr<Node>> children;  // by folded name
    std::vector<Value> values;                               // in the order set

    Node* Child(const std::wstring& childName) {
        auto it = children.find(FoldName(childName));
        return it == children.end() ? nullptr : it->second.get();
    }
    // When a child that folds equal already exists, it is returned with its first spelling kept.
    // Only a new node takes `childName`.
    Node* AddChild(const std::wstring& childName) {
        auto& slot = children[FoldName(childName)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = childName;
        }
        return slot.get();
    }
    // Each call folds every stored name again. A vector of values allows only one entry per folded
    // name because RegSetValueExW looks here before it appends.
    Value* FindValue(const std::wstring& valueName) {
        std::wstring folded = FoldName(valueName);
        for (Value& value : values) {
            if (FoldName(value.name) == folded) return &value;
        }
        return nullptr;
    }
};

// An empty path returns the root itself. The walk stops at the first missing component.
Node* Find(Node& root, const Path& path) {
    Node* node = &root;
    for (const std::wstring& part : path) {
        node = node->Child(part);
        if (!node) return nullptr;
    }
    return node;
}

struct Mount {
    // Holds the two components of the mount point, the top root and one name below it; Locate only
    // ever matches the first two components.
    Path at;  // {top, name}
    // An absolute POSIX path (see RegLoadKeyW), also the key of the hive's Store in
    // Registry::hives.
    std::string file;
};

// One registry file and what was last loaded from it.
struct Store {
    std::string path;
    // Only the main store reads "refuse" and "mount" lines, and only it is seeded when its file is
    // missing.
    bool isMain = false;
    Node root;
    std::map<std::wstring, Path> refused;  // folded joined path -> path
    std::map<std::wstring, Mount> mounts;  // folded joined path -> mount
    // Refresh compares this descriptor's inode and device with those of the file now at `path`.
    int fd = -1;                           // the loaded file, -1 when none
    // When set while fd is -1, the content exists only in memory and has not been written yet.
    bool loaded = false;
    // Set by every change and cleared only by a successful Save or a reload; Save writes nothing
    // while it is clear.
    bool dirty = false;

    ~Store() {
        if (fd >= 0) ::close(fd);
    }

    // Drops the content only. The path, descriptor and flags stay, so the caller decides what the
    // store counts as afterwards.
    void Clear() {
        root.children.clear();
        root.values.clear();
        refused.clear();
        mounts.clear();
    }
};

// Data includes the terminating NUL: "0804" is stored as 5 * sizeof(wchar_t) bytes. The value is
// appended without looking for one of the same name, so this is only fit for fresh nodes, as in
// Seed.
void SetString(Node* node, const std::wstring& name, const std::wstring& text) {
    Value value;
    value.name = name;
    value.type = REG_SZ;
    value.data.resize((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(value.data.data(), text.c_str(), value.data.size());
    node->values.push_back(std::move(value));
}

// What a new stand-in root starts with.
void Seed(Store& store) {
    // Runs only for a main store whose file is missing; Refresh marks it dirty so the Session
    // writes it out. WOW6432Node exists from the start because StoragePath sends the 32-bit view
    // of HKLM\SOFTWARE there.
    Node* hklm = store.root.AddChild(L"HKLM");
    store.root.AddChild(L"HKCU")->AddChild(L"Software");
    store.root.AddChild(L"HKU");
    Node* software = hklm->AddChild(L"SOFTWARE");
    software->AddChild(L"Classes");
    software->AddChild(L"WOW6432Node");
    Node* language = hklm->AddChild(L"SYSTEM")
                         ->AddChild(L"CurrentControlSet")
                         ->AddChild(L"Control")
                         ->AddChild(L"Nls")
                         ->AddChild(L"Language");
    SetString(language, L"Default", L"0804");
    Node* version =
        software->AddChild(L"Microsoft")->AddChild(L"Windows NT")->AddChild(L"CurrentVersion");
    SetString(version, L"ProductName", L"Windows 10 Pro");
    SetString(version, L"CurrentBuildNumber", L"19045");
    SetString(version, L"CurrentVersion", L"6.3");
}

// Rebuilds the store line by line. A "key" line creates every component of its path and makes it
// current, so a parent needs no line of its own; "value" lines append to the current key. Lines of
// any other kind, the header included, are skipped. Splitting at white space is sound because
// escaping keeps spaces out of names and paths.
void Parse(Store& store, const std::string& text) {
    store.Clear();
    std::istringstream in(text);
    std::string line;
    Node* current = &store.root;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "key") {
            std::string path;
            // The root's line has nothing after "key", so the read fails, `path` stays empty and
            // the root becomes current.
            fields >> path;
            current = &store.root;
            for (const std::wstring& part : UnescapePath(path)) current = current->AddChild(part);
        } else if (kind == "value") {
            std::string name, data;
            DWORD type = 0;
            // The type is read as decimal, matching std::to_string in Emit.
            fields >> name >> type >> data;
            Value value;
            // A lone "%" is the default (empty-named) value. A real name "%" is escaped as "%25",
            // so the two never meet.
            value.name = name == "%" ? L"" : UnescapeName(name);
            value.type = type;
            value.data = DecodeData(data);
            current->values.push_back(std::move(value));
        } else if (kind == "refuse" && store.isMain) {
            std::string path;
            fields >> path;
            Path parsed = UnescapePath(path);
            store.refused[FoldName(Join(parsed))] = parsed;
        } else if (kind == "mount" && store.isMain) {
            std::string path, file;
            fields >> path >> file;
            // The file name is only unescaped, not decoded from UTF-8: its bytes are used as a
            // POSIX path as they stand.
            Mount mount{UnescapePath(path), Unescape(file)};
            store.mounts[FoldName(Join(mount.at))] = mount;
        }
    }
}

// Writes depth-first, each key before its children, so Parse meets parents first even though it
// would create them anyway. Children come in folded-name order and values in stored order. `path`
// is a scratch stack that is restored on return.
void Emit(std::string& out, const Node& node, Path& path) {
    out += "key " + EscapePath(path) + "\n";
    for (const Value& value : node.values) {
        // An empty name (the default value) is written as a lone '%'.
        out += "value " + (value.name.empty() ? std::string("%") : EscapeName(value.name)) + " " +
               std::to_string(value.type) + " " + EncodeData(value.type, value.data) + "\n";
    }
    for (const auto& [folded, child] : node.children) {
        path.push_back(child->name);
        Emit(out, *child, path);
        path.pop_back();
    }
}

// The header, then the whole tree from the root, then the main store's refusals and mounts. A
// hive's maps are empty, so it writes only its tree.
std::string Serialize(const Store& store) {
    std::string out = "folioka-registry 1\n";
    Path path;
    Emit(out, store.root, path);
    for (const auto& [folded, refusedPath] : store.refused) {
        out += "refuse " + EscapePath(refusedPath) + "\n";
    }
    for (const auto& [folded, mount] : store.mounts) {
        out += "mount " + EscapePath(mount.at) + " " + Escape(mount.file) + "\n";
    }
    return out;
}

// The registry's own files sit in folders it made itself: a missing one
// means the root went away, which Windows reports as a missing path.
DWORD RegistryFileError(int error) {
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : win32::detail::WindowsErrorFromErrno(error);
}

// Brings a store up to date with its file. A missing main file is a new
// root: it is seeded and written at the end of the call.
void Refresh(Store& store) {
    struct stat onDisk;
    if (::stat(store.path.c_str(), &onDisk) != 0) {
        // The file is still missing and the store was already handled once, so its memory content
        // stays. This covers a seeded or changed tree whose first Save failed, and keeps each
        // Session from clearing and reseeding it.
        if (store.loaded && store.fd < 0) return;  // never written yet
        // A file that was loaded, or the first look at a missing one: content goes. A hive starts
        // empty, and a main store is seeded and marked for writing.
        if (store.fd >= 0) ::close(store.fd);
        store.fd = -1;
        store.Clear();
        if (store.isMain) {
            Seed(store);
            store.dirty = true;
        }
        store.loaded = true;
        return;
    }
    if (store.fd >= 0) {
        struct stat loaded;
        // Same inode and device as the loaded file means no writer has renamed a new file over it
        // since the last load or this process's own Save. Writers only ever rename, never rewrite
        // in place, so the memory content is current.
        if (::fstat(store.fd, &loaded) == 0 && loaded.st_ino == onDisk.st_ino &&
            loaded.st_dev == onDisk.st_dev) {
            return;
        }
    }
    int fd = ::open(store.path.c_str(), O_RDONLY | O_CLOEXEC);
    // If the file cannot be opened, the old content and descriptor stay as they were.
    if (fd < 0) return;
    std::string text;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    // The old descriptor is closed only now, so its inode stays held until the new file has been
    // opened.
    if (store.fd >= 0) ::close(store.fd);
    store.fd = fd;
    Parse(store, text);
    store.loaded = true;
    // Any change not yet saved (a Save that failed earlier) is discarded in favour of the file
    // another writer produced.
    store.dirty = false;
}

// Writes the whole store to a per-process temporary file beside it and renames it over the path,
// so a reader sees the old file or the new one whole. For example, registry.dat in process 1234
// goes through registry.dat.1234.tmp. A clean store returns at once.
LONG Save(Store& store) {
    if (!store.dirty) return ERROR_SUCCESS;
    std::string text = Serialize(store);
    std::string temp = store.path + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<LONG>(RegistryFileError(errno));
    size_t done = 0;
    while (done < text.size()) {
        // Short writes are continued and EINTR is retried. Any other error removes the temporary
        // file and leaves the store dirty.
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return static_cast<LONG>(RegistryFileError(error));
        }
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    if (::rename(temp.c_str(), store.path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return static_cast<LONG>(RegistryFileError(error));
    }
    // Holding the new inode makes the next Refresh treat this process's own write as current
    // instead of reading it back. If this open fails, fd becomes -1 and the next Refresh just
    // parses the file.
    int reopened = ::open(store.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (store.fd >= 0) ::close(store.fd);
    store.fd = reopened;
    // Only a complete write and rename clear the flag. After a failure the store stays dirty, and
    // the next SaveAll tries again.
    store.dirty = false;
    return ERROR_SUCCESS;
}

// Everything kept for one stand-in root.
struct Registry {
    // Compared with win32::StandinRoot() by each Session; a different root means a new Registry.
    std::string standinRoot;
    // When -1, the lock file could not be opened: threads still exclude one another through
    // ProcessLock, but processes do not.
    int lockFd = -1;
    Store main;
    // A store is made on the first lookup through its mount and dropped only by RegUnLoadKeyW.
    std::map<std::string, std::unique_ptr<Store>> hives;  // by POSIX file

    ~Registry() {
        if (lockFd >= 0) ::close(lockFd);
    }

    // Refreshes on every call, so each lookup through a mount sees what other processes wrote to
    // the hive. A missing hive file gives an empty store, never a seeded one.
    Store& Hive(const std::string& file) {
        auto& slot = hives[file];
        if (!slot) {
            slot = std::make_unique<Store>();
            slot->path = file;
        }
        Refresh(*slot);
        return *slot;
    }

    // The store and the path inside it that hold a key.
    std::pair<Store*, Path> Locate(const Path& path) {
        // Only the first two components can name a mount. With a hive mounted at HKLM\X, {HKLM, X,
        // Y} resolves to the hive's store with path {Y}, and the mount point itself resolves to
        // the hive's root.
        if (path.size() >= 2) {
            auto it = main.mounts.find(FoldName(path[0] + L"\\" + path[1]));
            if (it != main.mounts.end()) {
                return {&Hive(it->second.file), Path(path.begin() + 2, path.end())};
            }
        }
        return {&main, path};
    }

    // Also reports, when asked, the store that owns the key, so the caller can mark that store
    // dirty after a change.
    Node* FindKey(const Path& path, Store** store = nullptr) {
        auto [owner, inner] = Locate(path);
        if (store) *store = owner;
        return Find(owner->root, inner);
    }

    // Matches the exact path only; a key below a refused one is not refused by this test.
    // OpenOrCreate checks every new key's parent itself.
    bool IsRefused(const Path& path) const { return main.refused.count(FoldName(Join(path))) > 0; }

    bool IsMountPoint(const Path& path) const {
        return path.size() == 2 && main.mounts.count(FoldName(Join(path))) > 0;
    }

    // Every store is saved even after one fails, and the first error is returned, checking the
    // main store first.
    LONG SaveAll() {
        LONG result = Save(main);
        for (auto& [file, hive] : hives) {
            LONG hiveResult = Save(*hive);
            if (result == ERROR_SUCCESS) result = hiveResult;
        }
        return result;
    }
};

std::mutex& ProcessLock() {
    // Never deleted, so the lock stays usable for registry calls made while static objects are
    // being destroyed.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::unique_ptr<Registry>& CurrentRegistrySlot() {
    static std::unique_ptr<Registry>* slot = new std::unique_ptr<Registry>;
    return *slot;
}

// One registry operation: holds both locks and the up-to-date registry.
class Session {
public:
    // The mutex is taken before the flock. flock locks belong to the open file, which all threads
    // here share, so the mutex alone keeps threads apart and the flock keeps processes apart.
    Session() : guard_(ProcessLock()) {
        static std::once_flag registered;
        std::call_once(registered, [] {
            // The callback takes ProcessLock itself, so it waits for any Session in progress and
            // drops the cached registry between Sessions.
            win32::detail::OnStandinRootChanged([] {
                std::lock_guard<std::mutex> guard(ProcessLock());
                CurrentRegistrySlot().reset();
            });
        });
        std::string root = win32::StandinRoot();
        auto& slot = CurrentRegistrySlot();
        if (!slot || slot->standinRoot != root) {
            slot = std::make_unique<Registry>();
            slot->standinRoot = root;
            std::string folder = win32::detail::StandinSubfolder("registry");
            // Opened once per Registry and kept open, so every later Session only has to lock it.
            slot->lockFd =
                ::open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            slot->main.path = folder + "/registry.dat";
            slot->main.isMain = true;
        }
        registry_ = slot.get();
        if (registry_->lockFd >= 0) {
            // EINTR is retried. Any other failure goes on without the cross-process lock.
            while (::flock(registry_->lockFd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        // The main store is refreshed here under both locks, because Locate reads its mounts.
        // Hives are refreshed only when Hive reaches them.
        Refresh(registry_->main);
    }
    ~Session() {
        // Saves before unlocking, so the changes are on disk before another process can take the
        // lock. Errors are dropped here; calls that must report them call SaveAll themselves
        // first, which leaves nothing dirty for this call.
        registry_->SaveAll();
        if (registry_->lockFd >= 0) ::flock(registry_->lockFd, LOCK_UN);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Registry& operator*() { return *registry_; }
    Registry* operator->() { return registry_; }

private:
    // Declared first, so the mutex is held for the whole constructor body and released only after
    // the destructor body has saved and dropped the flock.
    std::lock_guard<std::mutex> guard_;
    Registry* registry_ = nullptr;
};

// ---- keys and handles --------------------------------------------------------

// A key as the program named it: its root, the path below it, and the view.
struct KeyName {
    std::wstring top;  // HKLM, HKCU or HKU
    Path path;         // below the root, as the program spelled it
    // Set from the handle or predefined root, then changed by ApplyView; StoragePath turns it into
    // the WOW6432Node redirection.
    bool view32 = false;
};

// Holds the key's name, not its node: every call looks the node up again. A handle therefore
// survives reloads and reports ERROR_KEY_DELETED once its key is gone.
class RegKeyObject : public win32::detail::KernelObject {
public:
    explicit RegKeyObject(KeyName name) : name(std::move(name)) {}
    KeyName name;
};

bool IsPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

// Predefined roots start in the 32-bit view exactly when win32::IsWow64Simulated() says so.
bool DefaultView32() { return win32::IsWow64Simulated(); }

// The key behind a handle; false for a handle that is not an open key.
bool KeyFromHandle(HKEY key, KeyName& name) {
    if (key == HKEY_LOCAL_MACHINE) {
        name = KeyName{L"HKLM", {}, DefaultView32()};
    } else if (key == HKEY_CURRENT_USER) {
        name = KeyName{L"HKCU", {}, DefaultView32()};
    } else if (key == HKEY_USERS) {
        name = KeyName{L"HKU", {}, DefaultView32()};
    } else if (key == HKEY_CLASSES_ROOT) {
        // HKEY_CLASSES_ROOT is only HKLM\SOFTWARE\Classes, with nothing merged from HKCU.
        name = KeyName{L"HKLM", {L"SOFTWARE", L"Classes"}, DefaultView32()};
    } else {
        // Any other value must be a handle in the table that holds a RegKeyObject; a handle to
        // another kind of object gives false.
        auto object = win32::detail::LookupHandleAs<RegKeyObject>(reinterpret_cast<HANDLE>(key));
        if (!object) return false;
        name = object->name;
    }
    return true;
}

// KEY_WOW64_64KEY wins when both flags are given. KEY_WOW64_32KEY gives the 32-bit view only when
// simulated. With neither flag, the parent handle's view carries over to the subkey. It never
// fails.
bool ApplyView(KeyName& name, REGSAM desired) {
    if (desired & KEY_WOW64_64KEY) {
        name.view32 = false;
    } else if (desired & KEY_WOW64_32KEY) {
        name.view32 = win32::IsWow64Simulated();
    }
    return true;
}

// Where a key is stored: the 32-bit view of HKLM\SOFTWARE is its
// WOW6432Node subtree (HKLM\SOFTWARE\Classes is shared by both views).
Path StoragePath(const KeyName& name) {
    // Example in the 32-bit view: HKLM\Software\Foo is stored at HKLM\Software\WOW6432Node\Foo,
    // keeping the caller's spelling of Software. HKLM\SOFTWARE alone resolves to
    // HKLM\SOFTWARE\WOW6432Node. Paths already through WOW6432Node or Classes are not redirected
    // again.
    Path path;
    path.push_back(name.top);
    path.insert(path.end(), name.path.begin(), name.path.end());
    if (name.view32 && name.top == L"HKLM" && !name.path.empty() &&
        FoldName(name.path[0]) == L"SOFTWARE") {
        bool shared = name.path.size() >= 2 && (FoldName(name.path[1]) == L"WOW6432NODE" ||
                                                FoldName(name.path[1]) == L"CLASSES");
        if (!shared) path.insert(path.begin() + 2, L"WOW6432Node");
    }
    return path;
}

// Resolves `subKey` below `key` with the view flags of `desired`.
LONG NameSubKey(HKEY key, LPCWSTR subKey, REGSAM desired, KeyName& name) {
    // A null subKey names the handle's own key. Empty components are dropped by Split. Nothing
    // here checks the store, so the named key may not exist.
    if (!KeyFromHandle(key, name)) return ERROR_INVALID_HANDLE;
    ApplyView(name, desired);
    if (subKey) {
        Path more = Split(subKey);
        name.path.insert(name.path.end(), more.begin(), more.end());
    }
    return ERROR_SUCCESS;
}

// The stored key behind a handle, or null with the error to return.
Node* KeyNode(Registry& registry, HKEY key, LONG& error, Path* storage = nullptr) {
    // A predefined root that is missing gives ERROR_FILE_NOT_FOUND. An opened handle whose key has
    // since gone gives ERROR_KEY_DELETED.
    KeyName name;
    if (!KeyFromHandle(key, name)) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    Path path = StoragePath(name);
    if (storage) *storage = path;
    Node* node = registry.FindKey(path);
    if (!node) error = IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return node;
}

HKEY NewKeyHandle(const KeyName& name) {
    return reinterpret_cast<HKEY>(win32::detail::NewHandle(std::make_shared<RegKeyObject>(name)));
}

LONG OpenOrCreate(HKEY key, LPCWSTR subKey, REGSAM desired, PHKEY result, bool create,
                  LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    // A leading '\' is refused only when creating; on open, Split drops it.
    if (create && subKey && subKey[0] == L'\\') return ERROR_BAD_PATHNAME;
    KeyName name;
    LONG error = NameSubKey(key, subKey, desired, name);
    if (error != ERROR_SUCCESS) return error;
    Path path = StoragePath(name);

    Session registry;
    // A handle the program opened must still name an existing key. Predefined roots are checked
    // only through `path`.
    if (!IsPredefined(key) && !KeyNode(*registry, key, error)) return error;
    Node* node = registry->FindKey(path);
    if (!create) {
        if (!node) return ERROR_FILE_NOT_FOUND;
        // On open, existence is tested before refusal, so a refused key that is missing reports
        // not found. On create, refusal comes first.
        if (registry->IsRefused(path)) return ERROR_ACCESS_DENIED;
    } else {
        if (registry->IsRefused(path)) return ERROR_ACCESS_DENIED;
        if (!node) {
            // Find the first missing key; each new key's parent must accept it.
            size_t existing = 1;
            while (existing < path.size() &&
                   registry->FindKey(Path(path.begin(), path.begin() + existing + 1))) {
                ++existing;
            }
            // Every parent that would take a new key is checked before anything changes, so a
            // refused ancestor leaves nothing half-created.
            for (size_t length = existing; length < path.size(); ++length) {
                if (registry->IsRefused(Path(path.begin(), path.begin() + length))) {
                    return ERROR_ACCESS_DENIED;
                }
            }
            for (size_t length = existing + 1; length <= path.size(); ++length) {
                Path parentPath(path.begin(), path.begin() + length - 1);
                Store* store = nullptr;
                // Each parent is found again through FindKey. Below a mount point this reaches the
                // hive's store, and that store is the one marked dirty.
                Node* parent = registry->FindKey(parentPath, &store);
                if (!parent) return ERROR_FILE_NOT_FOUND;
                parent->AddChild(path[length - 1]);
                store->dirty = true;
            }
            // Saved before a handle is returned, so a write error reaches the caller. The Session
            // destructor then finds nothing dirty.
            LONG saved = registry->SaveAll();
            if (saved != ERROR_SUCCESS) return saved;
        }
        // Follows the node found before any creation: an existing key reports opened, a newly
        // built one reports created.
        if (disposition) *disposition = node ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    *result = NewKeyHandle(name);
    return ERROR_SUCCESS;
}

// Deletes the key `subKey` below `key`; `tree` also deletes its subkeys.
LONG DeleteKey(HKEY key, LPCWSTR subKey, bool tree) {
    KeyName name;
    // No view flags are given, so the key is named in the handle's own view.
    LONG error = NameSubKey(key, subKey, 0, name);
    if (error != ERROR_SUCCESS) return error;
    Path path = StoragePath(name);
    Session registry;
    if (!IsPredefined(key) && !KeyNode(*registry, key, error)) return error;
    Store* store = nullptr;
    Node* node = registry->FindKey(path, &store);
    if (!node) return ERROR_FILE_NOT_FOUND;
    // Top roots (a path of one component) and mount points cannot be deleted. A mount is removed
    // only by RegUnLoadKeyW.
    if (path.size() < 2 || registry->IsMountPoint(path)) return ERROR_ACCESS_DENIED;
    // Without `tree`, the key may hold values but no subkeys.
    if (!tree && !node->children.empty()) return ERROR_ACCESS_DENIED;
    // A refused key below (or the key itself) keeps the whole delete from happening.
    std::wstring prefix = FoldName(Join(path));
    for (const auto& [folded, refusedPath] : registry->main.refused) {
        // The match must end at a '\', so refusing HKLM\AB does not block deleting HKLM\A. Only a
        // refused key that still exists blocks the delete.
        if (folded == prefix || folded.rfind(prefix + L"\\", 0) == 0) {
            if (registry->FindKey(refusedPath)) return ERROR_ACCESS_DENIED;
        }
    }
    Node* parent = registry->FindKey(Path(path.begin(), path.end() - 1));
    // Erased by folded name, the key its parent's map uses; the unique_ptr frees the whole
    // subtree. The parent lives in the same store as the key because a mount point itself is never
    // deleted.
    parent->children.erase(FoldName(path.back()));
    store->dirty = true;
    return registry->SaveAll();
}

template <class Char>
void CopyName(const std::wstring& name, Char* buffer) {
    // The caller has already checked that the buffer holds the name plus its terminator.
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    (void)options;
    return OpenOrCreate(key, subKey, desired, result, false, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition) {
    (void)reserved;
    (void)keyClass;
    (void)options;
    (void)security;
    return OpenOrCreate(key, subKey, desired, result, true, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    (void)reserved;
    // Data without a size is invalid. A size without data is a query for the size.
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    Session registry;
    LONG error = ERROR_SUCCESS;
    Node* node = KeyNode(*registry, key, error);
    if (!node) return error;
    // A null name means the default value, stored under the empty name.
    Value* value = node->FindValue(valueName ? valueName : L"");
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->type;
    auto size = static_cast<DWORD>(value->data.size());
    // The type is reported even when the buffer is too small. Nothing is copied, and the size
    // needed goes back in *dataSize.
    if (data && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data && size) std::memcpy(data, value->data.data(), size);
    // A query with no buffer gets the size along with ERROR_SUCCESS.
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    (void)reserved;
    // Null data with a size of zero is allowed and stores an empty value.
    if (!data && dataSize) return ERROR_NOACCESS;
    Session registry;
    LONG error = ERROR_SUCCESS;
    Path path;
    Node* node = KeyNode(*registry, key, error, &path);
    if (!node) return error;
    std::wstring name = valueName ? valueName : L"";
    Value* value = node->FindValue(name);
    // A new value goes last, so it is enumerated last. Replacing a value keeps its position and
    // its first spelling.
    if (!value) {
        node->values.push_back(Value{name, type, {}});
        value = &node->values.back();
    }
    value->type = type;
    // The bytes are stored as given; string types are not checked for a terminator.
    value->data.assign(data, data + dataSize);
    // The store that owns the key is found again through Locate, so a key inside a hive marks that
    // hive's store dirty.
    registry->Locate(path).first->dirty = true;
    return registry->SaveAll();
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Session registry;
    LONG error = ERROR_SUCCESS;
    Path path;
    Node* node = KeyNode(*registry, key, error, &path);
    if (!node) return error;
    std::wstring folded = FoldName(valueName ? valueName : L"");
    auto it = std::find_if(node->values.begin(), node->values.end(),
                           [&](const Value& value) { return FoldName(value.name) == folded; });
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    // Values after it move down one index for RegEnumValueW.
    node->values.erase(it);
    registry->Locate(path).first->dirty = true;
    return registry->SaveAll();
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    // SHDeleteKeyW takes a null subKey as the handle's own key; this call refuses one.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, false);
}

LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    (void)reserved;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    Session registry;
    LONG error = ERROR_SUCCESS;
    Path path;
    Node* node = KeyNode(*registry, key, error, &path);
    if (!node) return error;
    // Built fresh on every call and ordered by folded name, so index N is the N-th name in that
    // order. Adding or deleting a key between calls shifts the indices.
    std::map<std::wstring, std::wstring> names;  // folded -> as created
    for (const auto& [folded, child] : node->children) names[folded] = child->name;
    // At a top root, mounted hives show as subkeys even though no node stands for them in the main
    // tree.
    if (path.size() == 1) {
        for (const auto& [folded, mount] : registry->main.mounts) {
            if (FoldName(mount.at[0]) == FoldName(path[0]))
                names[FoldName(mount.at[1])] = mount.at[1];
        }
    }
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::wstring& found = std::next(names.begin(), index)->second;
    // On input *nameLength counts characters including the terminator; on success it holds the
    // length without it. When the buffer is too small it is left unchanged.
    if (found.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    CopyName(found, name);
    *nameLength = static_cast<DWORD>(found.size());
    // No classes or write times are kept, so the class comes back empty and the time as zero.
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    (void)reserved;
    if (!valueName || !valueNameLength || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    Session registry;
    LONG error = ERROR_SUCCESS;
    Node* node = KeyNode(*registry, key, error);
    if (!node) return error;
    // The index is the position in the stored order, so deleting a value shifts the ones after it.
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = node->values[index];
    // A name buffer that is too small fails before the type or data is looked at.
    if (value.name.size() + 1 > *valueNameLength) return ERROR_MORE_DATA;
    CopyName(value.name, valueName);
    *valueNameLength = static_cast<DWORD>(value.name.size());
    if (type) *type = value.type;
    auto size = static_cast<DWORD>(value.data.size());
    if (data && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data && size) std::memcpy(data, value.data.data(), size);
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing a predefined root is a no-op success; anything else must be a key handle in the
    // table.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    HANDLE handle = reinterpret_cast<HANDLE>(key);
    if (!win32::detail::LookupHandleAs<RegKeyObject>(handle)) return ERROR_INVALID_HANDLE;
    return win32::detail::RemoveHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY key) {
    // Every change is written before its call returns, so a flush only checks the handle.
    KeyName name;
    return KeyFromHandle(key, name) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegLoadKeyW(HKEY key, LPCWSTR subKey, LPCWSTR file) {
    // Only HKLM and HKU take mounts, and only one component below them, matching the two-component
    // mount points Locate handles.
    if ((key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) || !subKey || !file) {
        return ERROR_INVALID_PARAMETER;
    }
    Path at = Split(subKey);
    if (at.size() != 1) return ERROR_INVALID_PARAMETER;
    at.insert(at.begin(), key == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKU");
    std::error_code ignored;
    // Made absolute so the mount names the same file whatever the working directory is later. A
    // conversion error is ignored.
    std::string posixFile = std::filesystem::absolute(win32::ToPosixPath(file), ignored).string();

    Session registry;
    // Refused when the point is already mounted or a real key already sits there.
    if (registry->IsMountPoint(at) || registry->FindKey(at)) return ERROR_ALREADY_EXISTS;
    struct stat info;
    // A missing file is created as an empty hive: the header and a bare "key" line for its root.
    if (::stat(posixFile.c_str(), &info) != 0) {
        // A missing hive file starts out empty.
        Store empty;
        empty.path = posixFile;
        empty.dirty = true;
        LONG created = Save(empty);
        if (created != ERROR_SUCCESS) return created;
    }
    // The mount is recorded in the main store, keyed by the folded joined path.
    registry->main.mounts[FoldName(Join(at))] = Mount{at, posixFile};
    registry->main.dirty = true;
    return registry->SaveAll();
}

LSTATUS RegUnLoadKeyW(HKEY key, LPCWSTR subKey) {
    if ((key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) || !subKey) return ERROR_INVALID_PARAMETER;
    Path at = Split(subKey);
    if (at.size() != 1) return ERROR_INVALID_PARAMETER;
    at.insert(at.begin(), key == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKU");
    Session registry;
    auto it = registry->main.mounts.find(FoldName(Join(at)));
    if (it == registry->main.mounts.end()) return ERROR_INVALID_PARAMETER;
    // Saved first, so the hive's pending changes reach its file before its store is dropped.
    LONG saved = registry->SaveAll();  // the hive's last changes reach its file
    // Dropping the store closes its descriptor through ~Store.
    registry->hives.erase(it->second.file);
    registry->main.mounts.erase(it);
    registry->main.dirty = true;
    LONG result = registry->SaveAll();
    // The first error wins: the hive's save, then the main store's.
    return saved != ERROR_SUCCESS ? saved : result;
}

namespace win32 {

// Records the storage path, with the view applied, whether or not the key exists. A bad root
// handle is ignored silently, and so is a failed save.
void SetRegistryKeyRefused(HKEY root, const std::wstring& subKey, REGSAM view, bool refused) {
    KeyName name;
    if (NameSubKey(root, subKey.c_str(), view, name) != ERROR_SUCCESS) return;
    Path path = StoragePath(name);
    Session registry;
    std::wstring folded = FoldName(Join(path));
    if (refused) {
        registry->main.refused[folded] = path;
    } else {
        registry->main.refused.erase(folded);
    }
    registry->main.dirty = true;
    registry->SaveAll();
}

}  // namespace win32
