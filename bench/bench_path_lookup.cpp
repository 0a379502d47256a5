// Path translation of names that do not exist as written: a missing file,
// and a file asked for in another case, in a folder of a few hundred files
// (settled: its last change lies in the past, as for most folders).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "win32/standin.h"
#include "win32/text.h"

namespace {

struct LookupFolder {
    LookupFolder() {
        char pattern[] = "/tmp/bench_path_lookup.XXXXXX";
        root = ::mkdtemp(pattern) ? pattern : "";
        win32::UseStandinRoot(root + "/standin");
        folder = root + "/standin/drive_c/Users/Docs";
        std::system(("mkdir -p '" + folder + "'").c_str());
        for (int i = 0; i < 300; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".txt");
        std::ofstream(folder + "/Report.TXT");
        const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
        ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
    }
    ~LookupFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root, folder;
};

void Lookup(benchmark::State& state, const wchar_t* asked, const char* expectedName) {
    LookupFolder where;
    const std::string expected = where.folder + "/" + expectedName;
    if (win32::ToPosixPath(asked) != expected) {
        state.SkipWithError("the path did not resolve as expected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(win32::ToPosixPath(asked));
}

void BM_PathOfMissingFile(benchmark::State& state) {
    Lookup(state, L"C:\\Users\\Docs\\missing.txt", "missing.txt");
}
BENCHMARK(BM_PathOfMissingFile)->Unit(benchmark::kMicrosecond);

void BM_PathInOtherCase(benchmark::State& state) {
    Lookup(state, L"C:\\Users\\Docs\\REPORT.txt", "Report.TXT");
}
BENCHMARK(BM_PathInOtherCase)->Unit(benchmark::kMicrosecond);

}  // namespace
