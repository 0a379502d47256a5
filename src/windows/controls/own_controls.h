// The skin elements that name the program's own controls, for the windows'
// control factories (CreateControl): "CHeadUI", "ImageAnim" and
// "circleprogress" (compared without case).
#pragma once

#include <duilib/UIlib.h>

namespace DuiLib {

// A new own control for the element, or null for an element the kit builds.
CControlUI* CreateOwnControl(LPCTSTR pstrClass);

}  // namespace DuiLib
