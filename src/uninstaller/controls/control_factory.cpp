// Element names to the uninstaller's own controls.
#include "control_factory.h"

#include "animate_progress.h"
#include "animation_tab_layout.h"
#include "circle_progress.h"
#include "color_button.h"
#include "fade_layout.h"
#include "image_anim.h"
#include "image_cursor.h"
#include "image_digit.h"
#include "option_ex.h"
#include "toast_tip.h"
#include "wnd_adapter.h"

namespace DuiLib {

namespace {

// Pairs a skin element name with a creator that returns a new heap control. The caller takes
// ownership.
struct Factory {
    LPCTSTR element;
    CControlUI* (*create)();
};

// Capture-free lambdas convert to plain function pointers. Each name appears once, so the order of
// entries does not change the result.
const Factory kControls[] = {
    {L"ImageAnim", [] { return static_cast<CControlUI*>(new CImageAnimUI(L"ImageAnimUI")); }},
    {L"ToastTip", [] { return static_cast<CControlUI*>(new CToastTipUI); }},
    {L"FadeLayout", [] { return static_cast<CControlUI*>(new CFadeLayoutUI); }},
    {L"ImageCursor", [] { return static_cast<CControlUI*>(new CImageCursorUI); }},
    {L"WndAdapter", [] { return static_cast<CControlUI*>(new CWndAdapterUI); }},
    {L"OptionEx", [] { return static_cast<CControlUI*>(new COptionExUI); }},
    {L"AnimationTabLayout", [] { return static_cast<CControlUI*>(new CAnimationTabLayoutUI); }},
    {L"ColorButton", [] { return static_cast<CControlUI*>(new CColorButtonUI); }},
    {L"CircleProgress", [] { return static_cast<CControlUI*>(new CCircleProgressUI); }},
    {L"ImageDigit", [] { return static_cast<CControlUI*>(new CImageDigitUI); }},
    {L"AnimateProgress", [] { return static_cast<CControlUI*>(new CAnimateProgressUI); }},
};

}  // namespace

// A null name gives no control. Otherwise the table is searched linearly, ignoring case:
// "colorbutton" returns a new CColorButtonUI, and an unknown name returns nullptr.
CControlUI* CDialogBuilderCallback::CreateControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    for (const Factory& factory : kControls) {
        if (CompareNoCase(pstrClass, factory.element) == 0) return factory.create();
    }
    return nullptr;
}

}  // namespace DuiLib
