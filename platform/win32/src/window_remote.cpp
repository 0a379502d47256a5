// Windows of other processes that share the stand-in root.
//
// Each process with windows keeps, in <root>/windows/:
//   <pid>.lock  held with an exclusive flock for the life of the process, so a
//               reader can tell a live owner from one that ended (also by a
//               crash: the kernel drops the lock);
//   <pid>.win   its windows, one line each, rewritten in place on every
//               change under an exclusive flock, which readers take shared
//               (a rename over the old file would free its blocks on every
//               change, which some file systems discard synchronously);
//   <pid>.sock  a Unix-domain socket on which a listener thread takes sends and
//               posts from other processes and hands them to the owner thread.
// When the folder's path is too long for a socket address, the socket lives
// in the abstract namespace under a name made from the folder and the pid.
//
// A request is a fixed header plus the bytes the message carries
// (WM_COPYDATA's data, WM_SETTEXT's text); the answer is a fixed header plus
// the bytes that come back (WM_GETTEXT's text). Every length is checked
// against its limit and read exactly as stated.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin_internal.h"
#include "window_internal.h"
#include "win32/errors.h"
#include "win32/text.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

constexpr uint32_t kRequestMagic = 0x574d5347;  // "WMSG"
constexpr uint32_t kMaxPayload = 64u << 20;
constexpr uint32_t kMaxTextChars = 1u << 20;

enum RequestKind : uint32_t { kSend = 0, kPost = 1 };

struct RequestHeader {
    uint32_t magic;
    uint32_t kind;
    uint64_t hwnd;
    uint32_t message;
    uint32_t flags;
    uint64_t wParam;
    int64_t lParam;
    uint32_t timeout;
    uint32_t dataLength;
    uint64_t dwData;
};

struct ReplyHeader {
    int64_t result;
    uint32_t ok;
    uint32_t lastError;
    uint32_t dataLength;
    uint32_t reserved;
};

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; gives up at `deadline` when one is given.
bool ReadAll(int fd, void* data, size_t size,
             const std::chrono::steady_clock::time_point* deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{fd, POLLIN, 0};
            int r = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string Hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& text) {
    if (text == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

socklen_t SocketAddress(const std::string& folder, DWORD pid, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string path = folder + "/" + std::to_string(pid) + ".sock";
    if (path.size() < sizeof(address->sun_path)) {
        std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    }
    std::string name = "folioka-windows-" + std::to_string(std::hash<std::string>{}(folder)) + "-" +
                       std::to_string(pid);
    std::memcpy(address->sun_path + 1, name.c_str(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void HandleConnection(int fd);

struct Publisher {
    std::mutex mutex;
    std::string folder;
    int lockFd = -1;
    int listFd = -1;  // <pid>.win, open for the life of the publication
    int listenFd = -1;
    std::thread listener;
    bool hooked = false;

    void StopLocked() {
        if (listenFd >= 0) {
            ::shutdown(listenFd, SHUT_RDWR);
            if (listener.joinable()) listener.join();
            ::close(listenFd);
            listenFd = -1;
        }
        if (listFd >= 0) {
            ::close(listFd);
            listFd = -1;
        }
        if (!folder.empty()) {
            std::string base = folder + "/" + std::to_string(::getpid());
            ::unlink((base + ".win").c_str());
            ::unlink((base + ".sock").c_str());
            ::unlink((base + ".lock").c_str());
        }
        if (lockFd >= 0) {
            ::close(lockFd);
            lockFd = -1;
        }
        folder.clear();
    }

    bool StartLocked(const std::string& newFolder) {
        folder = newFolder;
        std::string base = folder + "/" + std::to_string(::getpid());
        lockFd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) return false;
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0) return false;
        sockaddr_un address;
        socklen_t length = SocketAddress(folder, static_cast<DWORD>(::getpid()), &address);
        if (address.sun_path[0]) ::unlink(address.sun_path);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listenFd, 64) != 0) {
            ::close(listenFd);
            listenFd = -1;
            return false;
        }
        int fd = listenFd;
        listener = std::thread([fd] {
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;  // shut down
                }
                std::thread(HandleConnection, client).detach();
            }
        });
        return true;
    }
};

Publisher& P() {
    static Publisher* publisher = new Publisher;  // kept past static destruction
    return *publisher;
}

std::string WindowsFolder() { return StandinSubfolder("windows"); }

void OnRootChanged() {
    {
        std::lock_guard<std::mutex> lock(P().mutex);
        P().StopLocked();
    }
    auto own = SnapshotOwnWindows();
    if (!own.empty()) PublishWindows(own);
}

std::string FormatWindow(const PublishedWindow& w) {
    std::ostringstream line;
    line << reinterpret_cast<uintptr_t>(w.hwnd) << ' ' << reinterpret_cast<uintptr_t>(w.parent)
         << ' ' << reinterpret_cast<uintptr_t>(w.owner) << ' ' << w.pid << ' ' << w.tid << ' '
         << w.style << ' ' << w.exStyle << ' ' << (w.iconic ? 1 : 0) << ' ' << (w.zoomed ? 1 : 0)
         << ' ' << w.rect.left << ' ' << w.rect.top << ' ' << w.rect.right << ' ' << w.rect.bottom
         << ' ' << Hex(ToUtf8(w.className)) << ' ' << Hex(ToUtf8(w.text));
    return line.str();
}

bool ParseWindow(const std::string& line, PublishedWindow* w) {
    std::istringstream in(line);
    uintptr_t hwnd = 0, parent = 0, owner = 0;
    int iconic = 0, zoomed = 0;
    std::string cls, text;
    if (!(in >> hwnd >> parent >> owner >> w->pid >> w->tid >> w->style >> w->exStyle >> iconic >>
          zoomed >> w->rect.left >> w->rect.top >> w->rect.right >> w->rect.bottom >> cls >>
          text)) {
        return false;
    }
    w->hwnd = reinterpret_cast<HWND>(hwnd);
    w->parent = reinterpret_cast<HWND>(parent);
    w->owner = reinterpret_cast<HWND>(owner);
    w->iconic = iconic != 0;
    w->zoomed = zoomed != 0;
    try {
        w->className = FromUtf8(Unhex(cls));
        w->text = FromUtf8(Unhex(text));
    } catch (...) {
        return false;
    }
    return true;
}

// True when the process that wrote <pid>.win still holds its lock.
bool OwnerAlive(const std::string& folder, DWORD pid) {
    std::string path = folder + "/" + std::to_string(pid) + ".lock";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// The whole of a window list, read under a shared lock so that a rewrite in
// progress is never seen half done; empty when there is none.
std::string ReadWindowList(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    if (::flock(fd, LOCK_SH) == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return text;
}

// Replaces the content of the open list file `fd` with `text`, in place.
bool RewriteWindowList(int fd, const std::string& text) {
    if (::flock(fd, LOCK_EX) != 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t put =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        ok = put > 0;
        if (ok) done += static_cast<size_t>(put);
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    ::flock(fd, LOCK_UN);
    return ok;
}

std::vector<PublishedWindow> ReadProcess(const std::string& folder, DWORD pid) {
    std::vector<PublishedWindow> out;
    std::istringstream in(ReadWindowList(folder + "/" + std::to_string(pid) + ".win"));
    std::string line;
    if (!std::getline(in, line) || line != "folioka-windows 1") return out;
    while (std::getline(in, line)) {
        PublishedWindow w;
        if (ParseWindow(line, &w) && w.pid == pid) out.push_back(std::move(w));
    }
    return out;
}

std::vector<DWORD> OtherLivePids(const std::string& folder) {
    std::vector<DWORD> pids;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
        char* end = nullptr;
        unsigned long pid = std::strtoul(name.c_str(), &end, 10);
        if (end != name.c_str() + name.size() - 4 || pid == 0) continue;
        if (pid == static_cast<unsigned long>(::getpid())) continue;
        pids.push_back(static_cast<DWORD>(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    std::vector<DWORD> alive;
    for (DWORD pid : pids) {
        if (OwnerAlive(folder, pid)) {
            alive.push_back(pid);
            continue;
        }
        // Left behind by a process that ended: clean it away.
        std::string base = folder + "/" + std::to_string(pid);
        ::unlink((base + ".win").c_str());
        ::unlink((base + ".sock").c_str());
        ::unlink((base + ".lock").c_str());
    }
    return alive;
}

// ---- Serving requests from other processes ----

void Reply(int fd, bool ok, LRESULT result, DWORD error, const std::string& data) {
    ReplyHeader header{};
    header.result = result;
    header.ok = ok ? 1 : 0;
    header.lastError = error;
    header.dataLength = static_cast<uint32_t>(data.size());
    if (WriteAll(fd, &header, sizeof header) && !data.empty()) {
        WriteAll(fd, data.data(), data.size());
    }
}

void HandleConnection(int fd) {
    RequestHeader request{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!ReadAll(fd, &request, sizeof request, &deadline) || request.magic != kRequestMagic ||
        request.dataLength > kMaxPayload) {
        ::close(fd);
        return;
    }
    // Exactly the stated bytes, no more: that is all the receiver may read.
    std::vector<char> data(request.dataLength);
    if (request.dataLength && !ReadAll(fd, data.data(), data.size(), &deadline)) {
        ::close(fd);
        return;
    }
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.hwnd));
    UINT message = request.message;
    WPARAM wParam = static_cast<WPARAM>(request.wParam);
    LPARAM lParam = static_cast<LPARAM>(request.lParam);
    if (WindowProcessId(hwnd) != static_cast<DWORD>(::getpid()) || !IsWindow(hwnd)) {
        Reply(fd, false, 0, ERROR_INVALID_WINDOW_HANDLE, {});
        ::close(fd);
        return;
    }
    if (request.kind == kPost) {
        bool ok = message != WM_COPYDATA && message != WM_SETTEXT && message != WM_GETTEXT &&
                  PostMessageW(hwnd, message, wParam, lParam);
        Reply(fd, ok, 0, ok ? 0 : ERROR_INVALID_PARAMETER, {});
        ::close(fd);
        return;
    }
    COPYDATASTRUCT copy{};
    std::wstring text;
    std::vector<wchar_t> buffer;
    if (message == WM_COPYDATA) {
        copy.dwData = static_cast<ULONG_PTR>(request.dwData);
        copy.cbData = request.dataLength;
        copy.lpData = data.empty() ? nullptr : data.data();
        lParam = reinterpret_cast<LPARAM>(&copy);
    } else if (message == WM_SETTEXT) {
        text.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        lParam = reinterpret_cast<LPARAM>(text.c_str());
    } else if (message == WM_GETTEXT) {
        size_t capacity = std::min<size_t>(static_cast<size_t>(wParam), kMaxTextChars);
        buffer.assign(capacity + 1, 0);
        wParam = capacity;
        lParam = reinterpret_cast<LPARAM>(buffer.data());
    }
    DWORD_PTR result = 0;
    LRESULT ok =
        SendMessageTimeoutW(hwnd, message, wParam, lParam, request.flags, request.timeout, &result);
    DWORD error = ok ? 0 : GetLastError();
    std::string back;
    if (ok && message == WM_GETTEXT && !buffer.empty()) {
        size_t n = std::min<size_t>(static_cast<size_t>(result), buffer.size() - 1);
        n = std::min(n, std::wcslen(buffer.data()));
        back.assign(reinterpret_cast<const char*>(buffer.data()), n * sizeof(wchar_t));
    }
    Reply(fd, ok != 0, static_cast<LRESULT>(result), error, back);
    ::close(fd);
}

}  // namespace

void PublishWindows(const std::vector<PublishedWindow>& windows) {
    std::string folder = WindowsFolder();
    std::lock_guard<std::mutex> lock(P().mutex);
    if (!P().hooked) {
        P().hooked = true;
        OnStandinRootChanged(OnRootChanged);
    }
    if (P().folder != folder) {
        P().StopLocked();
        if (windows.empty()) return;
        if (!P().StartLocked(folder)) return;
    }
    if (P().listFd < 0) {
        const std::string path = folder + "/" + std::to_string(::getpid()) + ".win";
        P().listFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (P().listFd < 0) return;
    }
    std::string text = "folioka-windows 1\n";
    for (const auto& w : windows) text += FormatWindow(w) + '\n';
    RewriteWindowList(P().listFd, text);
}

std::vector<PublishedWindow> OtherProcessWindows() {
    std::string folder = WindowsFolder();
    std::vector<PublishedWindow> out;
    for (DWORD pid : OtherLivePids(folder)) {
        auto list = ReadProcess(folder, pid);
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

bool FindOtherProcessWindow(HWND hwnd, PublishedWindow* out) {
    DWORD pid = WindowProcessId(hwnd);
    if (!hwnd || pid == 0 || pid == static_cast<DWORD>(::getpid())) return false;
    std::string folder = WindowsFolder();
    if (!OwnerAlive(folder, pid)) {
        OtherLivePids(folder);  // cleans what the ended process left
        return false;
    }
    for (auto& w : ReadProcess(folder, pid)) {
        if (w.hwnd == hwnd) {
            *out = std::move(w);
            return true;
        }
    }
    return false;
}

bool SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool post,
                        UINT flags, UINT timeout, LRESULT* result) {
    *result = 0;
    PublishedWindow target;
    if (!FindOtherProcessWindow(hwnd, &target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    RequestHeader request{};
    request.magic = kRequestMagic;
    request.kind = post ? kPost : kSend;
    request.hwnd = reinterpret_cast<uintptr_t>(hwnd);
    request.message = message;
    request.flags = flags;
    request.wParam = wParam;
    request.lParam = lParam;
    request.timeout = post ? 0 : timeout;
    const char* payload = nullptr;
    if (!post && message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy || copy->cbData > kMaxPayload) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        request.dwData = copy->dwData;
        request.dataLength = copy->lpData ? copy->cbData : 0;
        payload = static_cast<const char*>(copy->lpData);
        request.lParam = 0;
    } else if (!post && message == WM_SETTEXT) {
        auto* text = reinterpret_cast<LPCWSTR>(lParam);
        size_t length = text ? std::wcslen(text) : 0;
        if (length > kMaxTextChars) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        request.dataLength = static_cast<uint32_t>(length * sizeof(wchar_t));
        payload = reinterpret_cast<const char*>(text);
        request.lParam = 0;
    } else if (!post && message == WM_GETTEXT) {
        request.lParam = 0;
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    sockaddr_un address;
    socklen_t length = SocketAddress(WindowsFolder(), WindowProcessId(hwnd), &address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        !WriteAll(fd, &request, sizeof request) ||
        (request.dataLength && !WriteAll(fd, payload, request.dataLength))) {
        ::close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The peer applies the time-out itself; the margin here only guards
    // against a peer that stopped answering altogether.
    std::chrono::steady_clock::time_point deadline;
    bool bounded = post || timeout != INFINITE;
    if (bounded) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds((post ? 0 : timeout) + 5000ull);
    }
    // While the answer is outstanding this thread keeps handling messages
    // sent to it, so two processes sending to each other do not deadlock.
    for (bool block = (flags & SMTO_BLOCK) != 0;;) {
        if (!block) ProcessIncomingSends();
        pollfd pfd{fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, block ? 100 : 10);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) break;
        if (bounded && std::chrono::steady_clock::now() >= deadline) break;
    }
    ReplyHeader reply{};
    if (!ReadAll(fd, &reply, sizeof reply, bounded ? &deadline : nullptr) ||
        reply.dataLength > kMaxPayload) {
        ::close(fd);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    std::vector<char> data(reply.dataLength);
    if (reply.dataLength && !ReadAll(fd, data.data(), data.size(), bounded ? &deadline : nullptr)) {
        ::close(fd);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    ::close(fd);
    if (!reply.ok) {
        SetLastError(reply.lastError);
        return false;
    }
    *result = static_cast<LRESULT>(reply.result);
    if (!post && message == WM_GETTEXT) {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        size_t capacity = static_cast<size_t>(wParam);
        if (out && capacity > 0) {
            size_t n = std::min(data.size() / sizeof(wchar_t), capacity - 1);
            std::memcpy(out, data.data(), n * sizeof(wchar_t));
            out[n] = 0;
            *result = static_cast<LRESULT>(n);
        } else {
            *result = 0;
        }
    }
    return true;
}

}  // namespace win32::detail
