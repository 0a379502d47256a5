// Reference-counted base of every runtime interface, and the macro that
// gives a class its one reference count.
#pragma once

#include <atomic>

#include "internal/cef_ptr.h"
#include "internal/cef_string.h"
#include "internal/cef_types.h"

// Interfaces derive from it virtually, so a class mixing several of them keeps one count; the
// protected destructor stops callers deleting through a base pointer.
class CefBaseRefCounted {
public:
    virtual void AddRef() const = 0;
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;

protected:
    virtual ~CefBaseRefCounted() {}
};
typedef CefBaseRefCounted CefBase;

// A thread-safe count for IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    // Starts at zero, so the first AddRef makes the count 1.
    CefRefCount() : count_(0) {}
    // A relaxed increment is enough; the acq_rel decrement makes every earlier write visible to
    // the thread that deletes.
    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // True only for the call taking the count from 1 to 0: with two holders, the first Release
    // sees 2 and returns false, and the second sees 1 and returns true.
    bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

private:
    mutable std::atomic<int> count_;
};

// Goes inside a class body and leaves the access private; the final Release deletes the object as
// ClassName, and the use supplies the closing semicolon.
#define IMPLEMENT_REFCOUNTING(ClassName)                               \
public:                                                                \
    void AddRef() const override { ref_count_.AddRef(); }              \
    bool Release() const override {                                    \
        if (ref_count_.Release()) {                                    \
            delete static_cast<const ClassName*>(this);                \
            return true;                                               \
        }                                                              \
        return false;                                                  \
    }                                                                  \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); } \
                                                                       \
private:                                                               \
    CefRefCount ref_count_

#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
    TypeName(const TypeName&) = delete;    \
    void operator=(const TypeName&) = delete
