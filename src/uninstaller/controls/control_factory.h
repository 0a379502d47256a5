// The uninstaller's control factory: the skin elements the window kit does
// not know, compared without regard to letter case. Any other name gives no
// control, and the kit builds its own.
#pragma once

#include <duilib/UIlib.h>

namespace DuiLib {

class CDialogBuilderCallback {
public:
    static CControlUI* CreateControl(LPCTSTR pstrClass);
};

}  // namespace DuiLib
