// A number drawn from digit images: "digitimage" (or "digitimageformat") is
// a file-name format with one integer placeholder, giving the images of 0 to
// 9 and, as number 10, of the decimal point; "disableddigitimage" gives those
// of the disabled state. The number is "valueformat" filled with "value"
// (or with the number the control's text reads as).
#pragma once

#include <string>

#include <duilib/UIlib.h>

namespace DuiLib {

class CImageDigitUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetText(LPCTSTR pstrText) override;
    void DoInit() override;
    void PaintText(HDC hDC) override;

    void SetValue(double value);
    // The characters shown: "valueformat" filled with the value.
    std::wstring GetDigitText() const;

private:
    // The image file of a character ('0' to '9', '.'), "" for others.
    std::wstring ImageName(wchar_t c, bool disabled) const;
    const TImageInfo* ImageOf(wchar_t c, bool disabled) const;
    // Fixed size from the images: their widths plus the padding after each,
    // by the tallest image's height.
    void Measure();

    std::wstring m_digitFormat;
    std::wstring m_disabledFormat;
    std::wstring m_valueFormat = L"%.2f";
    double m_value = 0;
    bool m_bValueFromText = false;
    int m_digitPadding = 0;
};

}  // namespace DuiLib
