#include <gtest/gtest.h>

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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

// The heaps (arenas) malloc now has, as its own report lists them.
int MallocHeaps() {
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    if (!report) return -1;
    malloc_info(0, report);
    std::fclose(report);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
    std::free(text);
    return heaps;
}

TEST(ProcessHeapTest, ThreadsAllocatingAtOnceShareTwoHeaps) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "malloc is the address sanitizer's in this build";
#endif
    // Sixteen threads each hold a block while all the others hold theirs:
    // on its own, malloc gives each of them a heap of its own.
    constexpr int kThreads = 16;
    std::barrier allHolding(kThreads + 1), release(kThreads + 1);
    std::vector<char*> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            blocks[i] = static_cast<char*>(std::malloc(256));
            if (blocks[i]) std::memset(blocks[i], 1, 256);
            allHolding.arrive_and_wait();
            release.arrive_and_wait();
            std::free(blocks[i]);
        });
    }
    allHolding.arrive_and_wait();
    const int heaps = MallocHeaps();
    release.arrive_and_wait();
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(heaps, 1);
    EXPECT_LE(heaps, 2) << "malloc's report lists " << heaps << " heaps";
}

TEST(ProcessHeapTest, OtherHandlesAreRefused) {
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), GetCurrentProcess(), GetCurrentThread()}) {
        SetLastError(NO_ERROR);
        EXPECT_EQ(HeapCompact(handle, 0), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

}  // namespace
