#include "cover.h"

CCover* CCover::GetInstance() {
    static CCover cover;
    return &cover;
}

void CCover::OnFinalMessage(HWND) {}

HWND ShowCoverWindow(HWND owner, bool show) {
    CCover* cover = CCover::GetInstance();
    if (!::IsWindow(cover->GetHWND()))
        cover->Create(owner, L"CoverFrame", 0x96C80000, 0, 0, 0, 0, 0);
    HWND hwnd = cover->GetHWND();
    if (!hwnd) return nullptr;
    RECT rc{};
    ::GetWindowRect(owner, &rc);
    ::MoveWindow(hwnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    ::EnableWindow(hwnd, FALSE);
    ::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return hwnd;
}
