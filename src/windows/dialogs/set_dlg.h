// The download-folder setting, opened modally from the menu.
#pragma once

#include "skin_dialog.h"

class CSet : public CSkinDialog {
public:
    CSet() : CSkinDialog(L"Set", L"Set.xml", false) {}

    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
};
