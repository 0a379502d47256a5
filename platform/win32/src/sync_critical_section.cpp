// Critical sections: a recursive pthread mutex kept inside the caller's
// CRITICAL_SECTION, plus the owner and recursion fields Windows code may
// look at while debugging.

#include <pthread.h>

#include <new>

#include "win32/sync.h"
#include "win32/threads.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Lock),
              "the lock must fit the storage in CRITICAL_SECTION");
static_assert(alignof(pthread_mutex_t) <= 8, "the lock storage is 8-byte aligned");

pthread_mutex_t* LockOf(LPCRITICAL_SECTION section) {
    return reinterpret_cast<pthread_mutex_t*>(section->Lock);
}

HANDLE CurrentOwnerValue() {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

// Other threads read the owner to see whether they may leave; the owner
// field is therefore read and written atomically.
void Entered(LPCRITICAL_SECTION section) {
    if (section->RecursionCount++ == 0) {
        __atomic_store_n(&section->OwningThread, CurrentOwnerValue(), __ATOMIC_RELAXED);
    }
    section->LockCount = section->RecursionCount - 1;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    section->LockCount = -1;
    section->RecursionCount = 0;
    section->OwningThread = nullptr;
    section->SpinCount = spinCount;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section->Lock) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(LockOf(section));
    Entered(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (pthread_mutex_trylock(LockOf(section)) != 0) return FALSE;
    Entered(section);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // Only the owner leaves; a stray call from another thread changes nothing.
    if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != CurrentOwnerValue()) return;
    if (--section->RecursionCount == 0) {
        __atomic_store_n(&section->OwningThread, nullptr, __ATOMIC_RELAXED);
        section->LockCount = -1;
    } else {
        section->LockCount = section->RecursionCount - 1;
    }
    pthread_mutex_unlock(LockOf(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(LockOf(section));
    section->LockCount = -1;
    section->RecursionCount = 0;
    section->OwningThread = nullptr;
}
