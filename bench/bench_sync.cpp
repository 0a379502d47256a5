// Costs of the synchronisation primitives on their uncontended paths.

#include <benchmark/benchmark.h>

#include <windows.h>

namespace {

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

void BM_InterlockedIncrement(benchmark::State& state) {
    volatile LONG value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(InterlockedIncrement(&value));
}
BENCHMARK(BM_InterlockedIncrement);

void BM_EventSetAndWait(benchmark::State& state) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        SetEvent(event);
        benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
    }
    CloseHandle(event);
}
BENCHMARK(BM_EventSetAndWait);

void BM_MutexWaitAndRelease(benchmark::State& state) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WaitForSingleObject(mutex, 0));
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
}
BENCHMARK(BM_MutexWaitAndRelease);

void BM_TickCount(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(BM_TickCount);

}  // namespace
