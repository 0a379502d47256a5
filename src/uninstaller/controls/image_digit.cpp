// The image-drawn number.
#include "image_digit.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// The format's single placeholder filled with `number`.
std::wstring FillFormat(const std::wstring& format, int number) {
    wchar_t buffer[1024];
    // A negative length, from a failed or too long result, gives an empty name.
    const int length = std::swprintf(buffer, 1024, format.c_str(), number);
    return length < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(length));
}
}  // namespace

LPCTSTR CImageDigitUI::GetClass() const { return L"ImageDigit"; }

LPVOID CImageDigitUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"ImageDigit") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

void CImageDigitUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"digitimage") == 0 ||
        CompareNoCase(pstrName, L"digitimageformat") == 0) {
        // Both names set the same format; only the normal format drives the size, so a new
        // disabled format needs no re-measure.
        m_digitFormat = pstrValue;
        Measure();
    } else if (CompareNoCase(pstrName, L"disableddigitimage") == 0) {
        m_disabledFormat = pstrValue;
    } else if (CompareNoCase(pstrName, L"digitpadding") == 0) {
        m_digitPadding = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
        Measure();
    } else if (CompareNoCase(pstrName, L"valueformat") == 0) {
        m_valueFormat = pstrValue;
        Measure();
    } else if (CompareNoCase(pstrName, L"value") == 0) {
        // Text that is not a number gives 0.
        SetValue(std::wcstod(pstrValue, nullptr));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

void CImageDigitUI::SetValue(double value) {
    m_value = value;
    // Switches the shown number from the label text back to this value.
    m_bValueFromText = false;
    Measure();
    Invalidate();
}

void CImageDigitUI::SetText(LPCTSTR pstrText) {
    CLabelUI::SetText(pstrText);
    // From now on the shown number is read from the text, until SetValue is called.
    m_bValueFromText = true;
    Measure();
}

void CImageDigitUI::DoInit() { Measure(); }

std::wstring CImageDigitUI::GetDigitText() const {
    const double value = m_bValueFromText ? std::wcstod(m_sText.GetData(), nullptr) : m_value;
    wchar_t buffer[512];
    // The format must take one floating-point value; anything else shows
    // nothing rather than reading what is not there.
    size_t placeholders = 0;
    // Checks every "%" before formatting with one double: "%%" is skipped as a literal, and any
    // other "%" must reach a conversion letter among f, e, g and a in either case, with no "*"
    // before it.
    for (size_t i = 0; i < m_valueFormat.size(); ++i) {
        if (m_valueFormat[i] != L'%') continue;
        if (i + 1 < m_valueFormat.size() && m_valueFormat[i + 1] == L'%') {
            ++i;
            continue;
        }
        // The first conversion letter after the "%" ends the specification, so "%5.1f" ends at "f"
        // while "%d" ends at "d" and is refused.
        const size_t conversion = m_valueFormat.find_first_of(L"fFeEgGaAdiouxXcsSpn", i + 1);
        if (conversion == std::wstring::npos ||
            std::wstring(L"fFeEgGaA").find(m_valueFormat[conversion]) == std::wstring::npos ||
            m_valueFormat.find_first_of(L"*", i + 1) < conversion) {
            return L"";
        }
        ++placeholders;
    }
    // With no placeholder at all, the format is copied as literal text.
    if (placeholders > 1) return L"";
    // With the default "%.2f", 3.14159 becomes "3.14".
    const int length = std::swprintf(buffer, 512, m_valueFormat.c_str(), value);
    return length < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(length));
}

std::wstring CImageDigitUI::ImageName(wchar_t c, bool disabled) const {
    const std::wstring& format = disabled ? m_disabledFormat : m_digitFormat;
    if (format.empty()) return L"";
    // Digits fill the placeholder with 0 to 9 and the point with 10; a format "n%d.png" would give
    // "n7.png" for '7'.
    if (c >= L'0' && c <= L'9') return FillFormat(format, c - L'0');
    if (c == L'.') return FillFormat(format, 10);
    return L"";
}

const TImageInfo* CImageDigitUI::ImageOf(wchar_t c, bool disabled) const {
    if (!m_pManager) return nullptr;
    const std::wstring name = ImageName(c, disabled);
    return name.empty() ? nullptr : m_pManager->GetImageEx(name.c_str());
}

void CImageDigitUI::Measure() {
    // Image lookup needs the manager, which is why DoInit measures again once the control is
    // attached.
    if (!m_pManager || m_digitFormat.empty()) return;
    int width = 0, height = 0;
    // Characters without an image, such as a minus sign, add nothing; "1.5" with 10-pixel digits,
    // a 6-pixel point and padding 2 is 12 + 8 + 12 = 32 wide.
    for (wchar_t c : GetDigitText()) {
        if (const TImageInfo* image = ImageOf(c, false)) {
            width += image->nX + m_digitPadding;
            height = std::max(height, image->nY);
        }
    }
    // Text with no images keeps the previous fixed size.
    if (width > 0) {
        SetFixedWidth(width);
        SetFixedHeight(height);
    }
}

void CImageDigitUI::PaintText(HDC hDC) {
    const std::wstring text = GetDigitText();
    // Disabled images are used only when a disabled format exists.
    const bool disabled = !IsEnabled() && !m_disabledFormat.empty();
    // Without a digit format, or with nothing to show, the label paints its text normally.
    if (m_digitFormat.empty() || text.empty()) {
        CLabelUI::PaintText(hDC);
        return;
    }
    int x = m_rcItem.left;
    for (wchar_t c : text) {
        if (const TImageInfo* image = ImageOf(c, disabled)) {
            const std::wstring name = ImageName(c, disabled);
            // Each image is bottom-aligned in the control, and dest is written relative to the
            // control's top-left corner.
            const RECT dest{x, m_rcItem.bottom - image->nY, x + image->nX, m_rcItem.bottom};
            wchar_t modify[128];
            std::swprintf(modify, 128, L"dest='%d,%d,%d,%d'", dest.left - m_rcItem.left,
                          dest.top - m_rcItem.top, dest.right - m_rcItem.left,
                          dest.bottom - m_rcItem.top);
            DrawImage(hDC, name.c_str(), modify);
            x += image->nX;
        }
        // The position advances by the padding after every character, with or without an image.
        x += m_digitPadding;
    }
}

}  // namespace DuiLib
