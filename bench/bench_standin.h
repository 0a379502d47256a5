// Stand-in roots and scratch folders of the benchmark program. The whole run
// has one root of its own, made at start and removed at exit, so nothing
// falls back to the user's default root. Programs a benchmark starts get
// their roots through their own environment (never through this process's),
// so no root leaks into later benchmarks.
#pragma once

#include <string>

namespace benchsupport {

// The run's own root (made on first use, removed at exit).
const std::string& RunStandinRoot();

// A unique empty folder under the temporary folder.
std::string MakeBenchFolder(const std::string& prefix);
// Removes a folder tree (never follows symbolic links); errors are ignored.
void RemoveBenchFolder(const std::string& folder);

// A folder from MakeBenchFolder that is removed when the object goes.
class ScopedBenchFolder {
public:
    explicit ScopedBenchFolder(const std::string& prefix) : path_(MakeBenchFolder(prefix)) {}
    ~ScopedBenchFolder() { RemoveBenchFolder(path_); }
    ScopedBenchFolder(const ScopedBenchFolder&) = delete;
    ScopedBenchFolder& operator=(const ScopedBenchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace benchsupport
