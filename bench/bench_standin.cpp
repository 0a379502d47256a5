#include "bench_standin.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "win32/standin.h"

namespace benchsupport {

namespace {

struct RunRoot {
    RunRoot() : folder(MakeBenchFolder("bench-standin-")) { win32::UseStandinRoot(folder); }
    ~RunRoot() { RemoveBenchFolder(folder); }
    std::string folder;
};

// Made before any benchmark runs, so even the first sees the run's root.
const RunRoot& TheRunRoot() {
    static const RunRoot root;
    return root;
}
[[maybe_unused]] const std::string& g_madeAtStart = RunStandinRoot();

}  // namespace

const std::string& RunStandinRoot() { return TheRunRoot().folder; }

std::string MakeBenchFolder(const std::string& prefix) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void RemoveBenchFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

}  // namespace benchsupport
