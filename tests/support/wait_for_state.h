// Waiting for a state another process or thread brings about: the condition
// is polled at short intervals until it holds; the bound only keeps a
// broken test from hanging and is generous enough for a loaded machine
// (two busy loops per core beside the tests, see scripts/load.sh). When the
// bound passes, what the wait saw goes to the test's output.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// How often a wait looks at its condition.
constexpr std::chrono::milliseconds kPollInterval{10};

// True once `condition` holds, looked at every `interval`; false when
// `bound` passed first, after writing how long it waited and `describe()`
// (when given) to stderr.
bool WaitForState(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                  const std::function<std::string()>& describe = {},
                  std::chrono::milliseconds interval = kPollInterval);

// The top-level windows of the stand-in root, one line each (class,
// title, whether visible, process id): what the programs on the test's
// display show.
std::string DescribeTopLevelWindows();

}  // namespace testsupport
