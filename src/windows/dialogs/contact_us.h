// The contact card shown below the title bar's "contactus" button while it
// has the focus.
#pragma once

#include "skin_dialog.h"

class CContactUs : public CSkinDialog {
public:
    CContactUs() : CSkinDialog(L"CContactUs", L"ContactUs.xml", false) {}
    static CContactUs* GetInstance();
};
