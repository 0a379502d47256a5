// Cost of making the splash's animation strip drawable, as the program does
// at its start: the PNG decoded and cut into tiles, each distinct tile kept
// once.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "duilib/UIBitmapCache.h"
#include "duilib/UIRender.h"

namespace {

void BM_SplashStripTiles(benchmark::State& state) {
    std::ifstream file(FOLIOKA_SPLASH_STRIP, std::ios::binary);
    const std::vector<BYTE> png((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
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

}  // namespace
