// What the crash handler knows about the signal behind the EXCEPTION_POINTERS
// it hands to the filter, for the dump writer.
#pragma once

#include "win32/diagnostics.h"

namespace win32::detail {

struct CrashSignal {
    int signal = 0;
    int signalCode = 0;
    const void* faultAddress = nullptr;  // si_addr
    long threadId = 0;
    // The interrupted thread's call stack, taken in the handler: the filter
    // of a signal sent by another process runs on the reporting thread, whose
    // own stack says nothing about the crash.
    void* const* frames = nullptr;
    int frameCount = 0;
};

// True when `pointers` are the ones the crash handler is passing to the
// filter right now. Async-signal-safe.
bool CrashSignalFor(const EXCEPTION_POINTERS* pointers, CrashSignal* signal);

}  // namespace win32::detail
