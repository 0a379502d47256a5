// Desktop composition: whether the screen blends windows with what lies
// beneath them (translucent pixels, drop shadows). A screen without a
// compositing manager (Xvfb, many remote sessions) shows a window's pixels
// as they are, so a translucent pixel looks black there.
#pragma once

#include <optional>

#include "win32/types.h"

// TRUE when the screen composites. Without a display there is no screen to
// blend with: FALSE. The display thread follows the screen's changes; the
// answer never waits for it.
HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled);

namespace win32 {

// Tests: answers DwmIsCompositionEnabled, and decides how translucent
// windows are shown, as if the screen did (true) or did not (false)
// composite; nullopt asks the screen again.
void OverrideComposition(std::optional<bool> composited);

}  // namespace win32
