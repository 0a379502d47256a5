// base::Closure: a callable without arguments or result.
#pragma once

#include <functional>

namespace base {
typedef std::function<void()> Closure;
}  // namespace base
