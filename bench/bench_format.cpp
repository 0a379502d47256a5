// Costs of formatting and of code page conversions on typical short text.

#include <benchmark/benchmark.h>

#include <string>

#include <windows.h>

namespace {

// Times one wide format call that mixes a wide string, a zero-padded hex value, a 64-bit integer
// and a narrow string (%S) in a single pattern.
void BM_FormatWMixed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            win32::FormatW(L"%s\\%08X-%I64d.%S", L"C:\\Data", 0xBEEFu, INT64_C(123456789), "tmp"));
    }
}
BENCHMARK(BM_FormatWMixed);

void BM_SwprintfSInteger(benchmark::State& state) {
    wchar_t buffer[64];
    // Formats into a fixed stack buffer, so only the formatting is timed and no allocation.
    for (auto _ : state) benchmark::DoNotOptimize(swprintf_s(buffer, L"%d", 123456));
}
BENCHMARK(BM_SwprintfSInteger);

void BM_WidenGbk(benchmark::State& state) {
    const std::string text = "\xbe\xab\xc6\xb7\xb0\xec\xb9\xab C:\\Users\\report.docx";
    // Each iteration converts the same narrow bytes from code page 936 to wide text.
    for (auto _ : state) benchmark::DoNotOptimize(win32::Widen(text, 936));
}
BENCHMARK(BM_WidenGbk);

void BM_NarrowUtf8(benchmark::State& state) {
    const std::wstring text = L"精品办公 C:\\Users\\report.docx";
    // Converts wide text holding non-ASCII characters to UTF-8; DoNotOptimize keeps the result
    // from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(win32::ToUtf8(text));
}
BENCHMARK(BM_NarrowUtf8);

}  // namespace
