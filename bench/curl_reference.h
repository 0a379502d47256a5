// The reference side of the download benchmarks: the curl command-line tool
// fetching a file, followed by a flush of the file it wrote (the program's
// downloads make the same promise: a finished file survives a crash).
#pragma once

#include <string>

namespace benchsupport {

// One "curl" process fetching `url` into `out`, then the file flushed to
// disk; false on failure.
bool CurlAndFlush(const std::string& url, const std::string& out);

}  // namespace benchsupport
