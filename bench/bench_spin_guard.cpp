// Cost of taking and releasing a SpinGuard word, alone and with contention.
#include <benchmark/benchmark.h>

#include "spin_guard.h"

namespace {

volatile LONG g_word = 0;
long g_counter = 0;

void BM_SpinGuardUncontended(benchmark::State& state) {
    volatile LONG word = 0;
    long counter = 0;
    for (auto _ : state) {
        SpinGuard guard(&word);
        benchmark::DoNotOptimize(++counter);
    }
}
BENCHMARK(BM_SpinGuardUncontended);

// All benchmark threads share one word.
void BM_SpinGuardShared(benchmark::State& state) {
    for (auto _ : state) {
        SpinGuard guard(&g_word);
        benchmark::DoNotOptimize(++g_counter);
    }
}
BENCHMARK(BM_SpinGuardShared)->Threads(1)->Threads(2)->Threads(4);

}  // namespace
