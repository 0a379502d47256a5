// The own controls by skin element.
#include "own_controls.h"

#include "circle_progress.h"
#include "head_ui.h"
#include "image_anim.h"

namespace DuiLib {

// The match ignores case, so "imageanim" or "CIRCLEPROGRESS" also match. A null name or any other
// name gives null, and each match allocates a fresh control.
CControlUI* CreateOwnControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    if (CompareNoCase(pstrClass, L"CHeadUI") == 0) return new CHeadUI;
    if (CompareNoCase(pstrClass, L"ImageAnim") == 0) return new CImageAnimUI;
    if (CompareNoCase(pstrClass, L"circleprogress") == 0) return new CCircleProgressUI;
    return nullptr;
}

}  // namespace DuiLib
