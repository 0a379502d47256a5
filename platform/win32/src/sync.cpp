// Events, mutexes and the wait functions.
//
// A named mutex is backed by one file per name under <root>/objects/, with
// open-file-description record locks (which belong to one open file, not to
// the process, and which the kernel drops when the process ends):
//   byte 0  every process with the mutex open holds a read lock; a process
//           that gets a write lock there is the only one and so creates it;
//   byte 1  the process whose thread owns the mutex holds a write lock;
//   text    "<pid> <tid>" of the owner while owned. A new owner that finds
//           it still there knows the previous owner ended without releasing
//           it: the mutex was abandoned.
// Each process keeps one descriptor per name, shared by all its handles.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "standin_internal.h"
#include "errno_map.h"
#include "win32/errors.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace win32::detail {
namespace {

constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnerByte = 1;

// Sets (or with F_UNLCK clears) a lock on one byte; `wait` blocks until it
// can be had. False when another open file holds a conflicting lock.
bool LockByte(int fd, off_t byte, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

class Event : public WaitableObject {
public:
    Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}

    bool IsSignaledLocked(DWORD) override { return signaled_; }
    bool ConsumeLocked(DWORD) override {
        if (!manualReset_) signaled_ = false;
        return false;
    }
    void SetLocked(bool signaled) { signaled_ = signaled; }

private:
    const bool manualReset_;
    bool signaled_;
};

class Mutex;

// The mutexes the current thread owns; whatever is left when the thread
// ends is abandoned.
struct OwnedMutexes {
    std::vector<std::shared_ptr<Mutex>> list;
    ~OwnedMutexes();
    void AbandonAll();
};

OwnedMutexes& ThreadOwnedMutexes() {
    thread_local OwnedMutexes owned;
    return owned;
}

class Mutex : public WaitableObject, public std::enable_shared_from_this<Mutex> {
public:
    // `fd` is the named mutex's lock file, or -1 for a mutex of this process.
    explicit Mutex(int fd) : fd_(fd) {}
    ~Mutex() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool IsSignaledLocked(DWORD tid) override {
        if (owner_ == tid) return true;
        if (owner_ != 0) return false;
        if (fd_ < 0 || fileLocked_) return true;
        fileLocked_ = LockByte(fd_, kOwnerByte, F_WRLCK, false);
        return fileLocked_;
    }

    bool ConsumeLocked(DWORD tid) override {
        if (owner_ == tid) {
            ++recursion_;
            return false;
        }
        owner_ = tid;
        recursion_ = 1;
        ThreadOwnedMutexes().list.push_back(shared_from_this());
        bool abandoned = abandoned_;
        abandoned_ = false;
        if (fd_ >= 0) {
            char previous[64];
            abandoned = ::pread(fd_, previous, sizeof previous, 0) > 0;
            char record[64];
            int length =
                std::snprintf(record, sizeof record, "%ld %lu\n", static_cast<long>(::getpid()),
                              static_cast<unsigned long>(tid));
            if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, record, length, 0) != length) {
                // The record only serves to report abandonment; ownership
                // itself is the lock, so a failed write loses nothing else.
            }
        }
        return abandoned;
    }

    void CancelLocked(DWORD) override {
        if (owner_ == 0 && fileLocked_) {
            LockByte(fd_, kOwnerByte, F_UNLCK, false);
            fileLocked_ = false;
        }
    }

    bool NeedsPolling() const override { return fd_ >= 0; }

    // False (ERROR_NOT_OWNER) when `tid` does not own the mutex.
    bool ReleaseLocked(DWORD tid) {
        if (owner_ != tid || tid == 0) return false;
        if (--recursion_ > 0) return true;
        owner_ = 0;
        if (fd_ >= 0) {
            if (::ftruncate(fd_, 0) != 0) {
                // Left behind, the record would make the next owner report
                // an abandoned mutex; nothing more can be done about it.
            }
            LockByte(fd_, kOwnerByte, F_UNLCK, false);
            fileLocked_ = false;
        }
        ForgetOwnership();
        NotifyWaitersLocked();
        return true;
    }

    // The owner thread `tid` ended without releasing the mutex.
    void AbandonLocked(DWORD tid) {
        if (owner_ != tid) return;
        owner_ = 0;
        recursion_ = 0;
        if (fd_ >= 0) {
            // The owner record stays: whoever takes the lock next sees it.
            LockByte(fd_, kOwnerByte, F_UNLCK, false);
            fileLocked_ = false;
        } else {
            abandoned_ = true;
        }
        NotifyWaitersLocked();
    }

private:
    void ForgetOwnership() {
        auto& list = ThreadOwnedMutexes().list;
        auto it = std::find_if(list.begin(), list.end(),
                               [this](const std::shared_ptr<Mutex>& m) { return m.get() == this; });
        if (it != list.end()) list.erase(it);
    }

    const int fd_;
    DWORD owner_ = 0;
    LONG recursion_ = 0;
    bool abandoned_ = false;
    bool fileLocked_ = false;  // this process holds the owner lock of the file
};

void OwnedMutexes::AbandonAll() {
    if (list.empty()) return;
    DWORD tid = GetCurrentThreadId();
    std::vector<std::shared_ptr<Mutex>> abandoned;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        abandoned.swap(list);
        for (auto& mutex : abandoned) mutex->AbandonLocked(tid);
    }
    // The references are dropped outside the wait lock: the last one may
    // close a lock file.
}

OwnedMutexes::~OwnedMutexes() { AbandonAll(); }

// Never signalled: the process's own pseudo handle (this process cannot end
// while it waits) and the calling thread's pseudo handle.
class NeverSignaled : public WaitableObject {
public:
    bool IsSignaledLocked(DWORD) override { return false; }
};

// This process's object namespace: name -> object, for events and mutexes.
// A new stand-in root is a new simulated machine, so its names start empty.
struct Namespace {
    std::mutex lock;
    std::map<std::wstring, std::weak_ptr<KernelObject>> objects;
};

Namespace& Names() {
    static Namespace* names = [] {
        auto* created = new Namespace;
        OnStandinRootChanged([created] {
            std::lock_guard<std::mutex> guard(created->lock);
            created->objects.clear();
        });
        return created;
    }();
    return *names;
}

// "Global\x" and "Local\x" are separate namespaces; a plain name is local.
std::wstring NamespaceKey(const std::wstring& name) {
    if (name.rfind(L"Global\\", 0) == 0 || name.rfind(L"Local\\", 0) == 0) return name;
    return L"Local\\" + name;
}

// File name for a namespace key: letters and digits stay, everything else
// is written as a hexadecimal code point.
std::string LockFileName(const std::wstring& key) {
    std::string name = "mutex-";
    for (wchar_t c : key) {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
            name += static_cast<char>(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "_%x_", static_cast<unsigned>(c));
            name += hex;
        }
    }
    if (name.size() > 200) {
        // Keep file names within the file system's limit: a prefix plus a
        // hash of the whole name.
        uint64_t hash = 1469598103934665603ull;
        for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(0, 120) + suffix;
    }
    return name;
}

// Opens the lock file of a named mutex and takes this process's presence
// lock. `created` says whether no other process had it open; only then is
// `create` allowed to make the mutex (and the initial owner takes it before
// anyone else can see it).
std::shared_ptr<Mutex> OpenNamedMutexFile(const std::wstring& key, bool create, bool initialOwner,
                                          bool* created) {
    std::string path = StandinSubfolder("objects") + "/" + LockFileName(key);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        SetLastError(WindowsErrorFromErrno(errno));
        return nullptr;
    }
    *created = LockByte(fd, kPresenceByte, F_WRLCK, false);
    if (*created && !create) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto mutex = std::make_shared<Mutex>(fd);
    if (*created) {
        // Whatever the file says comes from processes that have all ended.
        if (::ftruncate(fd, 0) != 0) {
            SetLastError(WindowsErrorFromErrno(errno));
            return nullptr;
        }
        if (initialOwner) {
            std::lock_guard<std::mutex> guard(WaitLock());
            DWORD tid = GetCurrentThreadId();
            if (mutex->IsSignaledLocked(tid)) mutex->ConsumeLocked(tid);
        }
        LockByte(fd, kPresenceByte, F_RDLCK, false);  // an atomic downgrade
    } else {
        // Waits at most for a creator to finish its downgrade.
        if (!LockByte(fd, kPresenceByte, F_RDLCK, true)) {
            SetLastError(WindowsErrorFromErrno(errno));
            return nullptr;
        }
    }
    return mutex;
}

bool IsEmptyName(LPCWSTR name) { return name == nullptr || name[0] == L'\0'; }

}  // namespace

void AbandonMutexesOfCurrentThread() { ThreadOwnedMutexes().AbandonAll(); }

namespace {

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Kept past static destruction: detached threads may still wait then.
    static const auto& never = *new std::shared_ptr<WaitableObject>(new NeverSignaled);
    std::vector<std::shared_ptr<WaitableObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        if (handles[i] == CurrentProcessPseudoHandle() ||
            handles[i] == CurrentThreadPseudoHandle()) {
            objects.push_back(never);
            continue;
        }
        auto object = LookupHandleAs<WaitableObject>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);  // the same object twice
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    bool polling = std::any_of(objects.begin(), objects.end(),
                               [](const auto& object) { return object->NeedsPolling(); });
    std::chrono::steady_clock::time_point deadline;
    if (milliseconds != INFINITE) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    const DWORD tid = GetCurrentThreadId();

    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        if (!waitAll) {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignaledLocked(tid)) {
                    bool abandoned = objects[i]->ConsumeLocked(tid);
                    return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                }
            }
        } else {
            DWORD ready = 0;
            while (ready < count && objects[ready]->IsSignaledLocked(tid)) ++ready;
            if (ready == count) {
                DWORD result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < count; ++i) {
                    if (objects[i]->ConsumeLocked(tid) && result == WAIT_OBJECT_0) {
                        result = WAIT_ABANDONED_0 + i;
                    }
                }
                return result;
            }
            // All or nothing: give back what the ready ones reserved.
            for (DWORD i = 0; i < ready; ++i) objects[i]->CancelLocked(tid);
        }
        if (milliseconds == 0 ||
            (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)) {
            return WAIT_TIMEOUT;
        }
        WaitForChange(lock, milliseconds == INFINITE ? nullptr : &deadline, polling);
    }
}

}  // namespace
}  // namespace win32::detail

using win32::detail::Event;
using win32::detail::Mutex;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (win32::detail::IsEmptyName(name)) {
        SetLastError(ERROR_SUCCESS);
        return win32::detail::NewHandle(std::make_shared<Event>(manualReset, initialState));
    }
    auto& names = win32::detail::Names();
    std::lock_guard<std::mutex> guard(names.lock);
    auto& slot = names.objects[win32::detail::NamespaceKey(name)];
    if (auto existing = slot.lock()) {
        if (!std::dynamic_pointer_cast<Event>(existing)) {
            SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to another kind
            return nullptr;
        }
        HANDLE handle = win32::detail::NewHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    auto event = std::make_shared<Event>(manualReset, initialState);
    slot = event;
    SetLastError(ERROR_SUCCESS);
    return win32::detail::NewHandle(event);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (win32::detail::IsEmptyName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& names = win32::detail::Names();
    std::lock_guard<std::mutex> guard(names.lock);
    auto it = names.objects.find(win32::detail::NamespaceKey(name));
    std::shared_ptr<win32::detail::KernelObject> existing;
    if (it != names.objects.end()) existing = it->second.lock();
    if (!existing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<Event>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return win32::detail::NewHandle(existing);
}

static BOOL SetEventState(HANDLE handle, bool signaled) {
    auto event = win32::detail::LookupHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    event->SetLocked(signaled);
    if (signaled) win32::detail::NotifyWaitersLocked();
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (win32::detail::IsEmptyName(name)) {
        auto mutex = std::make_shared<Mutex>(-1);
        if (initialOwner) {
            std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
            mutex->ConsumeLocked(GetCurrentThreadId());
        }
        SetLastError(ERROR_SUCCESS);
        return win32::detail::NewHandle(mutex);
    }
    auto& names = win32::detail::Names();
    std::lock_guard<std::mutex> guard(names.lock);
    std::wstring key = win32::detail::NamespaceKey(name);
    auto& slot = names.objects[key];
    if (auto existing = slot.lock()) {
        if (!std::dynamic_pointer_cast<Mutex>(existing)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE handle = win32::detail::NewHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    bool created = false;
    auto mutex = win32::detail::OpenNamedMutexFile(key, true, initialOwner, &created);
    if (!mutex) return nullptr;
    slot = mutex;
    HANDLE handle = win32::detail::NewHandle(mutex);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (win32::detail::IsEmptyName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& names = win32::detail::Names();
    std::lock_guard<std::mutex> guard(names.lock);
    std::wstring key = win32::detail::NamespaceKey(name);
    auto it = names.objects.find(key);
    if (it != names.objects.end()) {
        if (auto existing = it->second.lock()) {
            if (!std::dynamic_pointer_cast<Mutex>(existing)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            return win32::detail::NewHandle(existing);
        }
    }
    bool created = false;
    auto mutex = win32::detail::OpenNamedMutexFile(key, false, false, &created);
    if (!mutex) return nullptr;
    names.objects[key] = mutex;
    return win32::detail::NewHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = win32::detail::LookupHandleAs<Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD tid = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    if (!mutex->ReleaseLocked(tid)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return win32::detail::WaitForObjects(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return win32::detail::WaitForObjects(count, handles, waitAll != FALSE, milliseconds);
}
