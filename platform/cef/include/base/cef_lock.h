// A plain lock and its scoped holder.
#pragma once

#include <mutex>

namespace base {

// Recursive: the holding thread may acquire it again, and must release as many times before
// another thread gets it.
class Lock {
public:
    void Acquire() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }
    bool Try() { return mutex_.try_lock(); }
    void AssertAcquired() const {}

private:
    std::recursive_mutex mutex_;
};

class AutoLock {
public:
    // Acquires on construction and releases in the destructor; copying is deleted, so each hold
    // releases exactly once.
    explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
    ~AutoLock() { lock_.Release(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Lock& lock_;
};

}  // namespace base
