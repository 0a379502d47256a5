// base::Bind: a callable with its arguments bound by value. A reference-
// counted object passed as the first argument of a member function is kept
// alive by a reference until the closure is gone.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "include/base/cef_callback.h"
#include "include/cef_base.h"

namespace base {
namespace detail {

template <class T>
auto Hold(T value) {
    if constexpr (std::is_pointer_v<T> &&
                  std::is_base_of_v<CefBaseRefCounted,
                                    std::remove_cv_t<std::remove_pointer_t<T>>>) {
        return CefRefPtr<std::remove_cv_t<std::remove_pointer_t<T>>>(
            const_cast<std::remove_cv_t<std::remove_pointer_t<T>>*>(value));
    } else {
        return value;
    }
}

}  // namespace detail

template <class F, class... Args>
Closure Bind(F&& function, Args&&... args) {
    return [function = std::forward<F>(function),
            bound = std::make_tuple(
                detail::Hold(std::decay_t<Args>(std::forward<Args>(args)))...)]() mutable {
        std::apply([&](auto&... held) { std::invoke(function, held...); }, bound);
    };
}

}  // namespace base
