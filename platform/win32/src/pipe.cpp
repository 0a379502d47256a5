// Named pipes on Unix-domain stream sockets.
//
// Each pipe name is one socket file in <root>/pipes (owner-only), named by a
// hash of the name with ASCII letters folded to lower case, so any name
// (spaces, backslashes, Chinese) gives a short, safe file name. The process
// that creates the first instance of a name binds the socket and runs one
// accepting thread for it. A client connects and sends a two-byte request;
// the accepting thread answers with one byte: the connection now belongs to
// a listening instance (kAccepted), or no instance is free (kBusy), or the
// asked access does not fit the pipe's direction (kDenied). A probe request
// asks only whether an instance is free and also gets the pipe's default
// time-out. Peers of other users are closed without an answer.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files_internal.h"
#include "kernel_object.h"
#include "pipe_internal.h"
#include "standin_internal.h"
#include "win32/errors.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

constexpr char kConnect = 'C';
constexpr char kProbe = 'P';
constexpr char kAccepted = 'K';
constexpr char kBusy = 'B';
constexpr char kDenied = 'D';
constexpr char kFree = 'F';
constexpr char kWantRead = 1;
constexpr char kWantWrite = 2;
// A peer that connected but does not finish the handshake in this time is dropped.
constexpr int kHandshakeGuardMs = 10000;
// What a default time-out of 0 stands for.
constexpr DWORD kSystemDefaultTimeOutMs = 50;
constexpr DWORD kMaxNameLength = 256;

// --- names and addresses ----------------------------------------------------

struct PipeAddress {
    std::string folder;
    std::string file;
    std::string Full() const { return folder + "/" + file; }
};

// The part after "\\.\pipe\", or false when `name` is no local pipe name.
bool SplitPipeName(LPCWSTR name, std::wstring* pipeName) {
    if (!name) return false;
    std::wstring text(name);
    if (text.size() < 9 || text.compare(0, 4, L"\\\\.\\") != 0 || text[8] != L'\\') return false;
    for (size_t i = 0; i < 4; ++i) {
        wchar_t c = text[4 + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != L"pipe"[i]) return false;
    }
    *pipeName = text.substr(9);
    return true;
}

PipeAddress AddressOf(const std::wstring& pipeName) {
    std::wstring folded = pipeName;
    for (wchar_t& c : folded) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    }
    std::string bytes = win32::ToUtf8(folded);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char file[32];
    std::snprintf(file, sizeof file, "%016llx.sock", static_cast<unsigned long long>(hash));
    return PipeAddress{StandinSubfolder("pipes"), file};
}

// Runs `call(address, length)` for the socket file; a path too long for a
// socket address is reached through a descriptor of its folder.
template <class Call>
int WithSocketAddress(const PipeAddress& where, Call call) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = where.Full();
    int folderFd = -1;
    if (path.size() >= sizeof address.sun_path) {
        folderFd = ::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return -1;
        path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + where.file;
        if (path.size() >= sizeof address.sun_path) {
            ::close(folderFd);
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int result = call(reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address));
    int saved = errno;
    if (folderFd >= 0) ::close(folderFd);
    errno = saved;
    return result;
}

// A connected socket to the pipe's server, or -1 with errno set.
int ConnectTo(const PipeAddress& where) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result = WithSocketAddress(
        where, [&](sockaddr* address, socklen_t length) { return ::connect(fd, address, length); });
    if (result != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool PeerIsSameUser(int fd) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

bool SendBytes(int fd, const void* data, size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

// Reads exactly `size` bytes, giving up after `guardMs` without progress.
bool ReadExactly(int fd, void* data, size_t size, int guardMs) {
    char* out = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        struct pollfd ready = {fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, guardMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        ssize_t got = ::recv(fd, out + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// --- connections and data -----------------------------------------------------

// One connected socket; closed when the last user lets go, so a read in
// progress on another thread never sees its descriptor reused.
struct PipeConnection {
    explicit PipeConnection(int socketFd) : fd(socketFd) {}
    ~PipeConnection() { ::close(fd); }
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;
    // Ends the connection for both sides now; blocked reads return.
    void Shut() { ::shutdown(fd, SHUT_RDWR); }
    int fd;
};

DWORD ReceiveSome(int fd, void* buffer, DWORD size, DWORD* got) {
    *got = 0;
    if (size == 0) return ERROR_SUCCESS;
    while (true) {
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            *got = DWORD(n);
            return ERROR_SUCCESS;
        }
        if (n == 0) return ERROR_BROKEN_PIPE;
        if (errno == EINTR) continue;
        return errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE
                   ? DWORD(ERROR_BROKEN_PIPE)
                   : DWORD(ERROR_GEN_FAILURE);
    }
}

DWORD SendAll(int fd, const void* buffer, DWORD size, DWORD* put) {
    const char* in = static_cast<const char*>(buffer);
    *put = 0;
    while (*put < size) {
        ssize_t n = ::send(fd, in + *put, size - *put, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN
                       ? DWORD(ERROR_NO_DATA)
                       : DWORD(ERROR_GEN_FAILURE);
        }
        *put += DWORD(n);
    }
    return ERROR_SUCCESS;
}

// True when the peer has gone and nothing is left to read.
bool PeerGone(int fd) {
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) == 0 && available > 0) return false;
    struct pollfd ready = {fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// Reports an operation that finished before returning, as Windows does for
// overlapped handles too: the OVERLAPPED holds the result and its event is set.
BOOL FinishTransfer(DWORD error, DWORD count, LPDWORD transferred, LPOVERLAPPED overlapped) {
    if (transferred) *transferred = count;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    if (overlapped) {
        overlapped->InternalHigh = count;
        __atomic_store_n(&overlapped->Internal, ULONG_PTR(ERROR_SUCCESS), __ATOMIC_RELEASE);
        if (overlapped->hEvent) SetEvent(overlapped->hEvent);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// --- server side ----------------------------------------------------------------

class PipeServer;

// The bound socket of one pipe name in this process, its accepting thread
// and its instances. `lock` guards the instances and their state.
class Listener {
public:
    Listener(PipeAddress where, int listenFd, DWORD access, DWORD maxInstances,
             DWORD defaultTimeOut)
        : access(access),
          maxInstances(maxInstances),
          defaultTimeOut(defaultTimeOut),
          where_(std::move(where)),
          listenFd_(listenFd),
          wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Listener() { Stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Stops accepting and removes the socket file; clients then find no pipe.
    void Stop() {
        if (listenFd_ < 0) return;
        uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
            // The thread also leaves when the descriptor is shut down below.
        }
        ::shutdown(listenFd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::unlink(where_.Full().c_str());
        ::close(listenFd_);
        ::close(wakeFd_);
        listenFd_ = wakeFd_ = -1;
    }

    const DWORD access;
    const DWORD maxInstances;
    const DWORD defaultTimeOut;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PipeServer*> instances;

private:
    void Run();
    void Serve(int fd);

    PipeAddress where_;
    int listenFd_;
    int wakeFd_;
    std::thread thread_;
};

enum class PipeState { Listening, Connected, Disconnected };

// The server end of one pipe instance.
class PipeServer : public KernelObject {
public:
    PipeServer(std::shared_ptr<Listener> listener, bool overlapped)
        : listener(std::move(listener)), overlapped(overlapped) {}
    ~PipeServer() override;

    // Hands a completed or abandoned connect back to its OVERLAPPED.
    void CompleteConnectLocked(DWORD error) {
        LPOVERLAPPED done = pendingConnect;
        if (!done) return;
        pendingConnect = nullptr;
        done->InternalHigh = 0;
        __atomic_store_n(&done->Internal, ULONG_PTR(error), __ATOMIC_RELEASE);
        if (done->hEvent) SetEvent(done->hEvent);
    }

    // The connection to read or write on, or the error the state gives.
    DWORD ConnectionFor(std::shared_ptr<PipeConnection>* out) {
        std::lock_guard<std::mutex> guard(listener->lock);
        switch (state) {
            case PipeState::Listening:
                return ERROR_PIPE_LISTENING;
            case PipeState::Disconnected:
                return ERROR_PIPE_NOT_CONNECTED;
            case PipeState::Connected:
                *out = connection;
                return ERROR_SUCCESS;
        }
        return ERROR_INVALID_HANDLE;
    }

    const std::shared_ptr<Listener> listener;
    const bool overlapped;
    // Guarded by listener->lock.
    PipeState state = PipeState::Listening;
    std::shared_ptr<PipeConnection> connection;
    LPOVERLAPPED pendingConnect = nullptr;
};

// The pipe names this process serves, by socket path. Its lock also covers
// adding and removing instances, so a name is never half gone while a new
// instance looks it up.
struct ServedPipes {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Listener>> byPath;
};

ServedPipes& Served() {
    static ServedPipes* served = new ServedPipes;  // lives past static destruction
    return *served;
}

PipeServer::~PipeServer() {
    ServedPipes& served = Served();
    std::lock_guard<std::mutex> servedGuard(served.lock);
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(listener->lock);
        if (connection) connection->Shut();
        connection.reset();
        // A connect still pending is dropped: its OVERLAPPED may be gone with the caller.
        pendingConnect = nullptr;
        auto& list = listener->instances;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        last = list.empty();
        listener->changed.notify_all();
    }
    if (last) {
        listener->Stop();
        for (auto it = served.byPath.begin(); it != served.byPath.end(); ++it) {
            if (it->second == listener) {
                served.byPath.erase(it);
                break;
            }
        }
    }
}

void Listener::Run() {
    while (true) {
        struct pollfd ready[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready[1].revents) return;
        if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (!(ready[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) Serve(fd);
    }
}

void Listener::Serve(int fd) {
    char request[2];
    if (!PeerIsSameUser(fd) || !ReadExactly(fd, request, sizeof request, kHandshakeGuardMs)) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    PipeServer* free = nullptr;
    for (PipeServer* instance : instances) {
        if (instance->state == PipeState::Listening) {
            free = instance;
            break;
        }
    }
    if (request[0] == kProbe) {
        char reply[1 + sizeof(DWORD)];
        reply[0] = free ? kFree : kBusy;
        std::memcpy(reply + 1, &defaultTimeOut, sizeof(DWORD));
        SendBytes(fd, reply, sizeof reply);
        ::close(fd);
        return;
    }
    if (request[0] != kConnect) {
        ::close(fd);
        return;
    }
    bool wantsRead = request[1] & kWantRead, wantsWrite = request[1] & kWantWrite;
    if ((wantsRead && !(access & PIPE_ACCESS_OUTBOUND)) ||
        (wantsWrite && !(access & PIPE_ACCESS_INBOUND))) {
        SendBytes(fd, &kDenied, 1);
        ::close(fd);
        return;
    }
    if (!free) {
        SendBytes(fd, &kBusy, 1);
        ::close(fd);
        return;
    }
    // The answer goes out before the instance counts as connected, so it
    // precedes anything the server writes.
    if (!SendBytes(fd, &kAccepted, 1)) {
        ::close(fd);
        return;
    }
    free->connection = std::make_shared<PipeConnection>(fd);
    free->state = PipeState::Connected;
    free->CompleteConnectLocked(ERROR_SUCCESS);
    changed.notify_all();
}

// Binds and listens on the pipe's socket file. A file left by a process
// that ended is replaced; one that still answers belongs to a live server.
int BindListener(const PipeAddress& where, DWORD* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = ErrorFromErrno(errno, "");
            return -1;
        }
        int bound = WithSocketAddress(where, [&](sockaddr* address, socklen_t length) {
            return ::bind(fd, address, length);
        });
        if (bound == 0) {
            ::chmod(where.Full().c_str(), 0600);
            if (::listen(fd, 64) == 0) return fd;
            *error = ErrorFromErrno(errno, "");
            ::close(fd);
            ::unlink(where.Full().c_str());
            return -1;
        }
        int bindError = errno;
        ::close(fd);
        if (bindError != EADDRINUSE) {
            *error = ErrorFromErrno(bindError, where.Full());
            return -1;
        }
        int probe = ConnectTo(where);
        if (probe >= 0) {
            ::close(probe);
            break;
        }
        ::unlink(where.Full().c_str());
    }
    *error = ERROR_PIPE_BUSY;  // another process serves this name
    return -1;
}

// --- client side ------------------------------------------------------------------

class PipeClient : public KernelObject {
public:
    PipeClient(std::shared_ptr<PipeConnection> connection, bool canRead, bool canWrite)
        : connection(std::move(connection)), canRead(canRead), canWrite(canWrite) {}
    ~PipeClient() override { connection->Shut(); }

    const std::shared_ptr<PipeConnection> connection;
    const bool canRead;
    const bool canWrite;
};

bool AccessReads(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool AccessWrites(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

enum class ProbeResult { Missing, Free, Busy };

ProbeResult Probe(const PipeAddress& where, DWORD* defaultTimeOut) {
    int fd = ConnectTo(where);
    if (fd < 0) return ProbeResult::Missing;
    char request[2] = {kProbe, 0};
    char reply[1 + sizeof(DWORD)];
    bool answered = PeerIsSameUser(fd) && SendBytes(fd, request, sizeof request) &&
                    ReadExactly(fd, reply, sizeof reply, kHandshakeGuardMs);
    ::close(fd);
    if (!answered) return ProbeResult::Missing;
    std::memcpy(defaultTimeOut, reply + 1, sizeof(DWORD));
    return reply[0] == kFree ? ProbeResult::Free : ProbeResult::Busy;
}

// The end behind a handle, for the functions both ends share.
struct PipeEnd {
    std::shared_ptr<PipeServer> server;
    std::shared_ptr<PipeClient> client;
    bool IsPipe() const { return server || client; }
};

PipeEnd EndOf(HANDLE handle) {
    PipeEnd end;
    auto object = LookupHandle(handle);
    if (!object) return end;
    end.server = std::dynamic_pointer_cast<PipeServer>(object);
    if (!end.server) end.client = std::dynamic_pointer_cast<PipeClient>(object);
    return end;
}

// The connection for a transfer in one direction, or the error that stops it.
DWORD ConnectionForTransfer(const PipeEnd& end, bool reading,
                            std::shared_ptr<PipeConnection>* out) {
    if (end.client) {
        if (reading ? !end.client->canRead : !end.client->canWrite) return ERROR_ACCESS_DENIED;
        *out = end.client->connection;
        return ERROR_SUCCESS;
    }
    DWORD needed = reading ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
    if (!(end.server->listener->access & needed)) return ERROR_ACCESS_DENIED;
    return end.server->ConnectionFor(out);
}

}  // namespace

bool IsPipePath(LPCWSTR name) {
    std::wstring pipeName;
    return SplitPipeName(name, &pipeName);
}

HANDLE OpenPipeClient(LPCWSTR name, DWORD desiredAccess, DWORD flagsAndAttributes) {
    (void)flagsAndAttributes;  // overlapped or not, transfers complete before they return
    std::wstring pipeName;
    if (!SplitPipeName(name, &pipeName) || pipeName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int fd = ConnectTo(AddressOf(pipeName));
    if (fd < 0) {
        int error = errno;
        SetLastError(error == ENOENT || error == ECONNREFUSED || error == ENOTDIR
                         ? DWORD(ERROR_FILE_NOT_FOUND)
                         : ErrorFromErrno(error, ""));
        return INVALID_HANDLE_VALUE;
    }
    bool reads = AccessReads(desiredAccess), writes = AccessWrites(desiredAccess);
    char request[2] = {kConnect, char((reads ? kWantRead : 0) | (writes ? kWantWrite : 0))};
    char reply = 0;
    if (!PeerIsSameUser(fd)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!SendBytes(fd, request, sizeof request) || !ReadExactly(fd, &reply, 1, kHandshakeGuardMs) ||
        reply != kAccepted) {
        ::close(fd);
        SetLastError(reply == kDenied ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_PIPE_BUSY));
        return INVALID_HANDLE_VALUE;
    }
    auto client = std::make_shared<PipeClient>(std::make_shared<PipeConnection>(fd), reads, writes);
    HANDLE handle = NewHandle(client);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

std::optional<BOOL> PipeReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                 LPOVERLAPPED overlapped) {
    PipeEnd end = EndOf(handle);
    if (!end.IsPipe()) return std::nullopt;
    std::shared_ptr<PipeConnection> connection;
    DWORD error = ConnectionForTransfer(end, true, &connection);
    DWORD got = 0;
    if (error == ERROR_SUCCESS) error = ReceiveSome(connection->fd, buffer, bytesToRead, &got);
    if (error == ERROR_BROKEN_PIPE && end.server) {
        // The server's own disconnect ends the read too; report it as such.
        std::shared_ptr<PipeConnection> now;
        if (end.server->ConnectionFor(&now) != ERROR_SUCCESS || now != connection)
            error = ERROR_PIPE_NOT_CONNECTED;
    }
    return FinishTransfer(error, got, bytesRead, overlapped);
}

std::optional<BOOL> PipeWriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite,
                                  LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    PipeEnd end = EndOf(handle);
    if (!end.IsPipe()) return std::nullopt;
    std::shared_ptr<PipeConnection> connection;
    DWORD error = ConnectionForTransfer(end, false, &connection);
    DWORD put = 0;
    if (error == ERROR_SUCCESS) error = SendAll(connection->fd, buffer, bytesToWrite, &put);
    return FinishTransfer(error, put, bytesWritten, overlapped);
}

}  // namespace win32::detail

using namespace win32::detail;

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                        LPSECURITY_ATTRIBUTES security) {
    (void)outBufferSize;  // the socket's own buffers serve; writes wait for room
    (void)inBufferSize;
    (void)security;  // the owner-only folder and the peer check stand for it
    std::wstring pipeName;
    if (!SplitPipeName(name, &pipeName) || pipeName.empty() ||
        std::char_traits<wchar_t>::length(name) > kMaxNameLength) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD access = openMode & PIPE_ACCESS_DUPLEX;
    const DWORD allowedOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH |
                              0x00040000u /* WRITE_DAC */ | 0x00080000u /* WRITE_OWNER */ |
                              0x01000000u /* ACCESS_SYSTEM_SECURITY */;
    const DWORD allowedPipe = PIPE_REJECT_REMOTE_CLIENTS;  // byte type, byte reads, blocking
    if (access == 0 || (openMode & ~allowedOpen) || (pipeMode & ~allowedPipe) ||
        maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    PipeAddress where = AddressOf(pipeName);
    ServedPipes& served = Served();
    std::lock_guard<std::mutex> servedGuard(served.lock);
    std::shared_ptr<Listener> listener;
    auto found = served.byPath.find(where.Full());
    if (found != served.byPath.end()) {
        listener = found->second;
        std::lock_guard<std::mutex> guard(listener->lock);
        if (listener->access != access || listener->maxInstances != maxInstances) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (maxInstances != PIPE_UNLIMITED_INSTANCES &&
            listener->instances.size() >= maxInstances) {
            SetLastError(ERROR_PIPE_BUSY);
            return INVALID_HANDLE_VALUE;
        }
    } else {
        DWORD error = ERROR_SUCCESS;
        int fd = BindListener(where, &error);
        if (fd < 0) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        listener = std::make_shared<Listener>(where, fd, access, maxInstances, defaultTimeOut);
        served.byPath[where.Full()] = listener;
    }
    auto pipe = std::make_shared<PipeServer>(listener, (openMode & FILE_FLAG_OVERLAPPED) != 0);
    {
        std::lock_guard<std::mutex> guard(listener->lock);
        listener->instances.push_back(pipe.get());
    }
    HANDLE handle = NewHandle(pipe);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
    auto server = LookupHandleAs<PipeServer>(pipe);
    if (!server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Listener& listener = *server->listener;
    std::unique_lock<std::mutex> guard(listener.lock);
    if (server->state == PipeState::Connected) {
        // A client that came and went before this call leaves nothing to serve.
        SetLastError(PeerGone(server->connection->fd) ? ERROR_NO_DATA : ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    if (server->pendingConnect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    server->state = PipeState::Listening;
    if (server->overlapped && overlapped) {
        if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
        overlapped->InternalHigh = 0;
        __atomic_store_n(&overlapped->Internal, ULONG_PTR(STATUS_PENDING), __ATOMIC_RELEASE);
        server->pendingConnect = overlapped;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    listener.changed.wait(guard, [&] { return server->state != PipeState::Listening; });
    if (server->state != PipeState::Connected) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
    auto server = LookupHandleAs<PipeServer>(pipe);
    if (!server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(server->listener->lock);
    if (server->connection) server->connection->Shut();
    server->connection.reset();
    server->state = PipeState::Disconnected;
    server->CompleteConnectLocked(ERROR_PIPE_NOT_CONNECTED);
    server->listener->changed.notify_all();
    return TRUE;
}

BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut) {
    std::wstring pipeName;
    if (!SplitPipeName(name, &pipeName) || pipeName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    PipeAddress where = AddressOf(pipeName);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (true) {
        DWORD defaultTimeOut = 0;
        ProbeResult result = Probe(where, &defaultTimeOut);
        if (result == ProbeResult::Missing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (result == ProbeResult::Free) return TRUE;
        if (timeOut != NMPWAIT_WAIT_FOREVER) {
            DWORD limit = timeOut;
            if (timeOut == NMPWAIT_USE_DEFAULT_WAIT) {
                limit = defaultTimeOut ? defaultTimeOut : kSystemDefaultTimeOutMs;
            }
            if (Clock::now() - start >= std::chrono::milliseconds(limit)) {
                SetLastError(ERROR_SEM_TIMEOUT);
                return FALSE;
            }
        }
        // Instances may be served by another process: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                   LPDWORD totalBytesAvailable, LPDWORD bytesLeftThisMessage) {
    if (bytesRead) *bytesRead = 0;
    if (totalBytesAvailable) *totalBytesAvailable = 0;
    if (bytesLeftThisMessage) *bytesLeftThisMessage = 0;
    PipeEnd end = EndOf(pipe);
    if (!end.IsPipe()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<PipeConnection> connection;
    DWORD error = ConnectionForTransfer(end, true, &connection);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // One look tells both whether bytes wait and whether the other end has
    // gone (an empty pipe costs that one call: readers watch pipes this way).
    struct pollfd ready = {connection->fd, POLLIN | POLLRDHUP, 0};
    const bool looked = ::poll(&ready, 1, 0) > 0;
    int available = 0;
    if (looked && (ready.revents & POLLIN) && ::ioctl(connection->fd, FIONREAD, &available) != 0)
        available = 0;
    if (available == 0 && looked && (ready.revents & (POLLHUP | POLLRDHUP | POLLERR))) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    if (buffer && bufferSize && available > 0) {
        ssize_t got = ::recv(connection->fd, buffer, bufferSize, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0 && bytesRead) *bytesRead = DWORD(got);
    }
    if (totalBytesAvailable) *totalBytesAvailable = DWORD(available);
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                         BOOL wait) {
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto pending = [&] {
        return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) == STATUS_PENDING;
    };
    if (pending()) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // Only a connect runs in the background; it completes under its pipe's lock.
        if (auto server = LookupHandleAs<PipeServer>(file)) {
            std::unique_lock<std::mutex> guard(server->listener->lock);
            server->listener->changed.wait(
                guard, [&] { return !pending() || server->pendingConnect != overlapped; });
        }
        if (pending()) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    }
    if (bytesTransferred) *bytesTransferred = DWORD(overlapped->InternalHigh);
    DWORD error = DWORD(overlapped->Internal);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
