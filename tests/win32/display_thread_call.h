// Tests that look at GTK state: work run on the display thread, with the
// caller waiting for its answer.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "../../platform/win32/src/display_internal.h"

namespace testsupport {

// Runs `work` on the display thread and waits for its answer however long
// the display thread is busy; `guard` only keeps a stuck thread from hanging
// the test. Empty when no display thread runs or the guard ran out.
template <class T>
std::optional<T> CallOnDisplayThread(std::function<T()> work, std::chrono::seconds guard) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> answer = task->get_future();
    if (!win32::detail::RunOnDisplayThread([task] { (*task)(); })) return std::nullopt;
    if (answer.wait_for(guard) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

}  // namespace testsupport
