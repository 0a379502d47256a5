// The download-folder setting, opened modally from the menu.
#pragma once

#include "skin_dialog.h"

class CSet : public CSkinDialog {
public:
    CSet() : CSkinDialog(L"Set", L"Set.xml", false) {}

    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;

private:
    // "modify": the folder picker, opened at the current download folder; a
    // picked folder with a path becomes the download folder and is shown.
    void PickDownloadFolder();
};
