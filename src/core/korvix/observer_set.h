// A set of observers that a notifier calls from its worker threads, outside
// every lock of its own, and that an observer can leave at any time.
#pragma once

#include <windows.h>

#include <vector>

namespace Korvix {

// The untyped core of CObserverSet.
//
// Leaving (Remove):
// - waits only for calls to the observer being removed that are under way
//   on other threads, never for calls to other observers;
// - once it returns, the observer receives no further call and may be
//   destroyed;
// - called from inside a call to that same observer on the same thread, it
//   returns at once (waiting would wait for itself); the observer then still
//   finishes that call, and calls to it under way on other threads may
//   still finish too;
// - while it waits it handles the messages that other threads send to the
//   waiting thread, so a callback that sends to the thread that removes its
//   observer (a window's thread) can end.
// Calls to observers that stay registered are never held up by a removal.
class CObserverRegistry {
public:
    CObserverRegistry() = default;
    ~CObserverRegistry() = default;

    CObserverRegistry(const CObserverRegistry&) = delete;
    CObserverRegistry& operator=(const CObserverRegistry&) = delete;

    // Adds an observer once; false for null or one already present.
    bool Add(void* observer);
    // Removes an observer (see above); false when it was not present.
    bool Remove(void* observer);

    // Calls `call(observer)` for each observer registered when it begins,
    // in the order they were added, skipping any that has been removed
    // meanwhile. No lock is held during a call.
    template <class Call>
    void ForEach(Call&& call) {
        for (void* observer : Snapshot()) {
            if (!Enter(observer)) continue;
            CallScope scope(this, observer);
            call(observer);
        }
    }

private:
    struct Running {
        void* observer;
        DWORD thread;
    };
    struct Waiter {
        void* observer;
        HANDLE idle;  // set once no call to the observer runs
    };
    // Ends a call when it goes out of scope, also when the call throws.
    class CallScope {
    public:
        CallScope(CObserverRegistry* registry, void* observer)
            : registry_(registry), observer_(observer) {}
        ~CallScope() { registry_->Leave(observer_); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CObserverRegistry* registry_;
        void* observer_;
    };

    std::vector<void*> Snapshot();
    // Marks a call to the observer as running on this thread; false when the
    // observer is no longer registered.
    bool Enter(void* observer);
    void Leave(void* observer);
    // Both need the guard.
    bool IsRunningLocked(void* observer) const;
    bool IsRunningOnThisThreadLocked(void* observer) const;
    void WaitUntilIdle(void* observer);

    volatile LONG guard_ = 0;  // guards the three lists
    std::vector<void*> observers_;
    std::vector<Running> running_;
    std::vector<Waiter> waiters_;
};

// Typed observers over CObserverRegistry; see there for the rules.
template <class Observer>
class CObserverSet {
public:
    bool Add(Observer* observer) { return registry_.Add(observer); }
    bool Remove(Observer* observer) { return registry_.Remove(observer); }
    template <class Call>
    void ForEach(Call&& call) {
        registry_.ForEach([&call](void* observer) { call(static_cast<Observer*>(observer)); });
    }

private:
    CObserverRegistry registry_;
};

}  // namespace Korvix
