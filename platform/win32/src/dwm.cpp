// Desktop composition, as the display thread last saw the screen.
#include "win32/dwm.h"

#include <mutex>

#include "display_internal.h"
#include "win32/errors.h"

namespace win32::detail {
namespace {

std::mutex& OverrideMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::optional<bool> g_override;  // guarded by OverrideMutex()

}  // namespace

bool ScreenComposites() {
    {
        std::lock_guard lock(OverrideMutex());
        if (g_override) return *g_override;
    }
    return DisplayComposited();
}

}  // namespace win32::detail

HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled) {
    if (!pfEnabled) return E_INVALIDARG;
    win32::detail::EnsureDisplayBackend();
    *pfEnabled = win32::detail::ScreenComposites() ? TRUE : FALSE;
    return S_OK;
}

namespace win32 {

void OverrideComposition(std::optional<bool> composited) {
    std::lock_guard lock(detail::OverrideMutex());
    detail::g_override = composited;
}

}  // namespace win32
