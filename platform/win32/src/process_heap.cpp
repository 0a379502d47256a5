// How the process heap treats large blocks. Windows' heap gives a block
// above a fixed size pages of its own and returns them to the system when
// the block is freed. glibc's malloc maps large blocks too, but each mapped
// block freed raises its threshold to that block's size, after which blocks
// of that size are carved from the heap of the thread that asks and stay
// there when freed: a download's 1 MiB write buffer and libcurl's 512 KiB
// receive buffer then keep a few MiB in the heap of each downloader thread
// that ran one, and buffers of other threads the same. The threshold is
// fixed at malloc's starting value before the program runs, as on Windows.
#include <malloc.h>

namespace {

constexpr int kOwnPagesFromBytes = 128 * 1024;

[[maybe_unused]] const bool g_thresholdFixed = mallopt(M_MMAP_THRESHOLD, kOwnPagesFromBytes) == 1;

}  // namespace

// Named by the link of every program on this layer, so the setting above is
// always part of it (an object of a static library is otherwise linked only
// when something refers to it).
extern "C" const bool win32_process_heap_threshold_fixed = g_thresholdFixed;
