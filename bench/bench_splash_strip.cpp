// Cost of making the splash's animation strip drawable: the PNG cut into
// tiles, each distinct tile kept once.
//   BM_SplashStripTiles:        decoded whole, then cut (the road of PNGs
//                               the band reader does not take);
//   BM_SplashStripTilesInBands: read a tile row at a time, as the program
//                               does at its start.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "duilib/UIBitmapCache.h"
#include "duilib/UIRender.h"

namespace {

std::vector<BYTE> SplashStrip() {
    std::ifstream file(FOLIOKA_SPLASH_STRIP, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
}

void BM_SplashStripTiles(benchmark::State& state) {
    const std::vector<BYTE> png = SplashStrip();
    if (png.empty()) {
        state.SkipWithError("the skin's splash strip is not built");
        return;
    }
    size_t kept = 0;
    for (auto _ : state) {
        DuiLib::TImageInfo* image = DuiLib::CRenderEngine::LoadImage(png);
        if (!image) {
            state.SkipWithError("the splash strip does not decode");
            return;
        }
        DuiLib::CGdiPlusBitmap tiled(image, 300);  // frames of 300 x 300
        kept = tiled.GetPixelBytes();
    }
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
}
BENCHMARK(BM_SplashStripTiles)->Unit(benchmark::kMillisecond);

void BM_SplashStripTilesInBands(benchmark::State& state) {
    const std::vector<BYTE> png = SplashStrip();
    if (png.empty()) {
        state.SkipWithError("the skin's splash strip is not built");
        return;
    }
    size_t kept = 0;
    for (auto _ : state) {
        auto tiled = DuiLib::CGdiPlusBitmap::TilesFromPng(png, 300);
        if (!tiled) {
            state.SkipWithError("the splash strip is not read in bands");
            return;
        }
        kept = tiled->GetPixelBytes();
    }
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
}
BENCHMARK(BM_SplashStripTilesInBands)->Unit(benchmark::kMillisecond);

}  // namespace
