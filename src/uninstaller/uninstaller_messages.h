// The window messages of the uninstaller window.
#pragma once

#include <windows.h>

enum UninstallerMessage : UINT {
    // From another program (the installer's or a second uninstaller's
    // start): come to the front.
    WM_ACTIVATE_INSTANCE = 25601,
    // From the worker, sent: wParam the maximum, lParam the value.
    WM_UNINST_PROGRESS = 25602,
    // From the worker (sent) or its thread body (posted): wParam 1 when the
    // end of the list was reached, 0 when the run failed; lParam the number
    // of entries that remained.
    WM_UNINST_FINISHED = 25603,
    // Posted: show the stored in-window message box.
    WM_UNINST_SHOWMSG = 25604,
};
