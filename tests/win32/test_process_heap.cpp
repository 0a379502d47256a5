#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "win32/heap.h"

namespace {

// The process's resident anonymous memory in KiB, -1 when it cannot be read.
long ResidentAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

TEST(ProcessHeapTest, CompactingReturnsFreedBlocksBelowALiveOne) {
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer's allocator takes the place of malloc and holds
    // freed blocks in its quarantine: there is no heap of ours to compact.
    GTEST_SKIP() << "malloc is the address sanitizer's in this build";
#endif
    // 16 MiB in small blocks, then one block above them that stays: freeing
    // the small ones leaves a free stretch inside the heap, which the
    // allocator keeps resident on its own.
    constexpr size_t kBlock = 8 * 1024, kBlocks = 2048;
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 0x5a, kBlock);
    }
    char* pin = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(pin, nullptr);
    std::memset(pin, 1, kBlock);
    for (char* block : blocks) std::free(block);

    const long before = ResidentAnonKiB();
    ASSERT_GE(before, 0);
    HeapCompact(GetProcessHeap(), 0);
    const long after = ResidentAnonKiB();
    // At least half of the freed 16 MiB went back to the system.
    EXPECT_LE(after, before - 8 * 1024)
        << "resident anonymous KiB before " << before << ", after " << after;
    std::free(pin);
}

TEST(ProcessHeapTest, OtherHandlesAreRefused) {
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), GetCurrentProcess(), GetCurrentThread()}) {
        SetLastError(NO_ERROR);
        EXPECT_EQ(HeapCompact(handle, 0), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

}  // namespace
