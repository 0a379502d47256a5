#include "cover.h"

CCover* CCover::GetInstance() {
    static CCover cover;
    return &cover;
}

void CCover::OnFinalMessage(HWND) {}

HWND ShowCoverWindow(HWND owner, bool show) {
    CCover* cover = CCover::GetInstance();
    if (!::IsWindow(cover->GetHWND())) {
        cover->Create(owner, L"CoverFrame", 0x96C80000, 0, 0, 0, 0, 0);
        // Translucent over the owner: blended by the screen where it
        // composites, else drawn over a copy of what the owner shows.
        if (cover->GetHWND()) cover->GetPaintManager().SetTranslucentOver(owner);
    }
    HWND hwnd = cover->GetHWND();
    if (!hwnd) return nullptr;
    RECT rc{};
    ::GetWindowRect(owner, &rc);
    ::MoveWindow(hwnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    ::EnableWindow(hwnd, FALSE);
    ::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return hwnd;
}
