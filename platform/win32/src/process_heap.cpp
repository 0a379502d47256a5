#include <malloc.h>

#include "win32/errors.h"
#include "win32/heap.h"

namespace {

// Beside the process (-1) and thread (-2) pseudo handles; never a kernel
// object.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(LONG_PTR(-3));

}  // namespace

HANDLE GetProcessHeap() { return kProcessHeap; }

SIZE_T HeapCompact(HANDLE heap, DWORD) {
    if (heap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Every arena's free pages go back to the system, not only the top of
    // the main one; the blocks stay the allocator's.
    ::malloc_trim(0);
    const SIZE_T kept = ::mallinfo2().fordblks;
    if (kept == 0) SetLastError(NO_ERROR);
    return kept;
}
