// Path translation of names that do not exist as written: a missing file,
// and a file asked for in another case, in a folder of a few hundred files
// (settled: its last change lies in the past, as for most folders), and a
// file below a folder that is missing.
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
        // The first translation makes the stand-in's profile folders under
        // C:\Users; made before the times are set, they leave it settled.
        win32::ToPosixPath(L"C:\\");
        folder = root + "/standin/drive_c/Users/Docs";
        std::system(("mkdir -p '" + folder + "'").c_str());
        for (int i = 0; i < 300; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".txt");
        std::ofstream(folder + "/Report.TXT");
        const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
        ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
        ::utimensat(AT_FDCWD, (root + "/standin/drive_c/Users").c_str(), times, 0);
    }
    ~LookupFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root, folder;
};

// `expectedBelowUsers`: the answer's path below the folder C:\Users.
void Lookup(benchmark::State& state, const wchar_t* asked, const char* expectedBelowUsers) {
    LookupFolder where;
    const std::string expected = where.root + "/standin/drive_c/Users/" + expectedBelowUsers;
    if (win32::ToPosixPath(asked) != expected) {
        state.SkipWithError("the path did not resolve as expected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(win32::ToPosixPath(asked));
}

void BM_PathOfMissingFile(benchmark::State& state) {
    Lookup(state, L"C:\\Users\\Docs\\missing.txt", "Docs/missing.txt");
}
BENCHMARK(BM_PathOfMissingFile)->Unit(benchmark::kMicrosecond);

void BM_PathInOtherCase(benchmark::State& state) {
    Lookup(state, L"C:\\Users\\Docs\\REPORT.txt", "Docs/Report.TXT");
}
BENCHMARK(BM_PathInOtherCase)->Unit(benchmark::kMicrosecond);

void BM_PathInMissingFolder(benchmark::State& state) {
    Lookup(state, L"C:\\Users\\Gone\\Deeper\\missing.txt", "Gone/Deeper/missing.txt");
}
BENCHMARK(BM_PathInMissingFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
