// Cost of making the splash's animation strip drawable: the PNG cut into
// tiles, each distinct tile kept once.
//   BM_SplashStripTiles:        decoded whole, then cut (the road of PNGs
//                               the band reader does not take);
//   BM_SplashStripTilesInBands: read a tile row at a time, as the program
//                               does at its start.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "duilib/UIBitmapCache.h"
#include "duilib/UIRender.h"

namespace {

constexpr int kFrameWidth = 300;  // the splash's frames are 300 x 300

// Times `cut` (the strip's PNG bytes to its tiles) over the skin's splash
// strip; `failure` is reported when it gives no tiles.
template <class Cut>
void MeasureStrip(benchmark::State& state, Cut cut, const char* failure) {
    std::ifstream file(FOLIOKA_SPLASH_STRIP, std::ios::binary);
    const std::vector<BYTE> png((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    if (png.empty()) {
        state.SkipWithError("the skin's splash strip is not built");
        return;
    }
    size_t kept = 0;
    for (auto _ : state) {
        std::unique_ptr<DuiLib::CGdiPlusBitmap> tiled = cut(png);
        if (!tiled) {
            state.SkipWithError(failure);
            return;
        }
        kept = tiled->GetPixelBytes();
    }
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
}

void BM_SplashStripTiles(benchmark::State& state) {
    MeasureStrip(
        state,
        [](const std::vector<BYTE>& png) -> std::unique_ptr<DuiLib::CGdiPlusBitmap> {
            DuiLib::TImageInfo* image = DuiLib::CRenderEngine::LoadImage(png);
            if (!image) return nullptr;
            return std::make_unique<DuiLib::CGdiPlusBitmap>(image, kFrameWidth);
        },
        "the splash strip does not decode");
}
BENCHMARK(BM_SplashStripTiles)->Unit(benchmark::kMillisecond);

void BM_SplashStripTilesInBands(benchmark::State& state) {
    MeasureStrip(
        state,
        [](const std::vector<BYTE>& png) {
            return DuiLib::CGdiPlusBitmap::TilesFromPng(png, kFrameWidth);
        },
        "the splash strip is not read in bands");
}
BENCHMARK(BM_SplashStripTilesInBands)->Unit(benchmark::kMillisecond);

}  // namespace
