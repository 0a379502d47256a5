// The process heap: how it treats large blocks, how many heaps its threads
// share, and compacting it.
//
// Large blocks. Windows' heap gives a block
// above a fixed size pages of its own and returns them to the system when
// the block is freed. glibc's malloc maps large blocks too, but each mapped
// block freed raises its threshold to that block's size, after which blocks
// of that size are carved from the heap of the thread that asks and stay
// there when freed: a download's 1 MiB write buffer and libcurl's 512 KiB
// receive buffer then keep a few MiB in the heap of each downloader thread
// that ran one, and buffers of other threads the same. The threshold is
// fixed at malloc's starting value before the program runs, as on Windows.
//
// Heaps shared by the threads. Windows gives a process one heap that all
// its threads allocate from. glibc's malloc gives a thread that starts
// allocating while the others hold theirs a heap (arena) of its own, up to
// eight per core, and keeps each one for the rest of the run, with the
// free memory inside it. Threads come and go in every download and page
// window (downloader workers, decoding threads, the engine's connection
// threads), so on a busy machine the number of heaps only rises: 24 to 27
// after a few hundred downloads, each holding a little free memory that no
// other heap can use. The threads share two heaps instead (the main one and
// one more), a fixed number like the single heap they are written for.
#include <malloc.h>

#include "win32/errors.h"
#include "win32/heap.h"

namespace {

constexpr int kOwnPagesFromBytes = 128 * 1024;
constexpr int kSharedHeaps = 2;

// Both set before the program runs, while no thread but the first exists.
bool ApplyHeapSettings() {
    const bool threshold = mallopt(M_MMAP_THRESHOLD, kOwnPagesFromBytes) == 1;
    const bool heaps = mallopt(M_ARENA_MAX, kSharedHeaps) == 1;
    return threshold && heaps;
}

[[maybe_unused]] const bool g_heapSettingsApplied = ApplyHeapSettings();

// Beside the process (-1) and thread (-2) pseudo handles; never a kernel
// object.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(LONG_PTR(-3));

}  // namespace

// Named by the link of every program on this layer, so the settings above are
// always part of it (an object of a static library is otherwise linked only
// when something refers to it).
extern "C" const bool win32_process_heap_threshold_fixed = g_heapSettingsApplied;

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
