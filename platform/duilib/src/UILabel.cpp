// Labels and text controls with links.
#include "duilib/UILabel.h"

#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// Reads the kit's markup: "{a target}text{/a}" makes a link, "{n}" a line
// break; other "{...}" tags are dropped. Returns the plain text and the
// links' character ranges.
std::wstring ParseMarkup(const std::wstring& markup, std::vector<CRenderEngine::TextSpan>* spans,
                         std::vector<CDuiString>* targets) {
    // Collects the output text; link ranges are offsets into it.
    std::wstring plain;
    // -1 means no link is open; otherwise the plain-text offset where the open link began.
    int linkStart = -1;
    CDuiString target;
    for (size_t i = 0; i < markup.size(); ++i) {
        const wchar_t c = markup[i];
        if (c != L'{') {
            plain += c;
            continue;
        }
        // An unmatched '{' keeps itself and the rest of the string as text: "ab{cd" stays "ab{cd".
        const size_t end = markup.find(L'}', i);
        if (end == std::wstring::npos) {
            plain += markup.substr(i);
            break;
        }
        // The tag is the text between the braces; setting i to the '}' lets the loop's increment
        // step past it. An empty or unknown tag such as "{b}" adds nothing.
        const std::wstring tag = markup.substr(i + 1, end - i - 1);
        i = end;
        if (tag == L"n") {
            plain += L'\n';
        } else if (tag == L"a" || tag.rfind(L"a ", 0) == 0) {
            // "{a}" gives an empty target and "{a x}" the target "x"; a second opening before a
            // close restarts the link at the current offset and drops the first.
            linkStart = static_cast<int>(plain.size());
            target = tag.size() > 2 ? CDuiString(tag.substr(2)) : CDuiString();
        } else if (tag == L"/a" && linkStart >= 0) {
            if (spans)
                spans->push_back({linkStart, static_cast<int>(plain.size()) - linkStart, 0, true});
            if (targets) targets->push_back(target);
            linkStart = -1;
        }
    }
    return plain;
}

}  // namespace

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"Label") == 0) return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetShowHtml(bool bShowHtml) {
    m_bShowHtml = bShowHtml;
    Invalidate();
}

void CLabelUI::SetText(LPCTSTR pstrText) {
    // Setting the same text returns at once, with no repaint and no relayout.
    if (m_sText == pstrText) return;
    CControlUI::SetText(pstrText);
    // With auto width the control's size depends on its text, so the parent must lay out again.
    if (m_bAutoCalcWidth) NeedParentUpdate();
}

// In this path the available size is ignored: width is fixed unless auto width, height fixed
// unless zero.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    if (m_bGdiPlusText) return GdiPlusEstimateSize(szAvailable);
    SIZE size = m_cxyFixed;
    if (m_bAutoCalcWidth && m_pManager) {
        const std::wstring text =
            m_bShowHtml ? ParseMarkup(m_sText.Str(), nullptr, nullptr) : m_sText.Str();
        const SIZE text_size =
            CRenderEngine::GetTextSize(nullptr, m_pManager, text.c_str(), m_iFont, m_uTextStyle);
        // Measured text plus side padding: text 50 px wide with padding 4 and 4 gives 58.
        size.cx = text_size.cx + m_rcTextPadding.left + m_rcTextPadding.right;
    }
    // A zero height becomes the font's line height plus 4, so a 16 px line gives 20; an unknown
    // font index falls back to the default font.
    if (size.cy == 0 && m_pManager) size.cy = m_pManager->GetFontInfo(m_iFont)->iHeight + 4;
    (void)szAvailable;
    return size;
}

void CLabelUI::DoEvent(TEventUI& event) {
    // The label records focus but swallows focus events, so they never reach CControlUI.
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    }
    CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    const CDuiString value = pstrValue;
    // Each word is tested as a substring in turn and later tests override earlier ones on the same
    // axis: "left right" ends right-aligned.
    if (name == L"align") {
        if (value.Find(L"left") >= 0) {
            m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
            m_uTextStyle |= DT_LEFT;
        }
        if (value.Find(L"center") >= 0) {
            m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
            m_uTextStyle |= DT_CENTER;
        }
        if (value.Find(L"right") >= 0) {
            m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
            m_uTextStyle |= DT_RIGHT;
        }
        if (value.Find(L"top") >= 0) m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (value.Find(L"vcenter") >= 0) {
            m_uTextStyle &= ~DT_BOTTOM;
            m_uTextStyle |= DT_VCENTER;
        }
        if (value.Find(L"bottom") >= 0) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM;
        }
        Invalidate();
    } else if (name == L"valign") {
        // Vertical bits are cleared first, so any value other than the ones named leaves the text
        // top-aligned.
        m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (value == L"vcenter" || value == L"center")
            m_uTextStyle |= DT_VCENTER;
        else if (value == L"bottom")
            m_uTextStyle |= DT_BOTTOM;
        Invalidate();
    } else if (name == L"endellipsis") {
        if (ParseBool(pstrValue))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
        Invalidate();
    } else if (name == L"multiline" || name == L"wordbreak") {
        if (ParseBool(pstrValue)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
        Invalidate();
    } else if (name == L"font") {
        // The value is an index into the manager's font table; an index with no font draws with
        // the default font.
        SetFont(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(pstrValue));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(ParseColor(pstrValue));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(pstrValue));
    } else if (name == L"showhtml") {
        SetShowHtml(ParseBool(pstrValue));
    } else if (name == L"autocalcwidth") {
        // Auto sizing changes what EstimateSize returns, so the parent is asked to lay out again.
        m_bAutoCalcWidth = ParseBool(pstrValue);
        NeedParentUpdate();
    } else if (name == L"autocalcheight") {
        m_bAutoCalcHeight = ParseBool(pstrValue);
        NeedParentUpdate();
    } else if (name.CompareNoCase(L"gditext") == 0) {
        SetGdiPlusTextDraw(ParseBool(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

void CLabelUI::PaintText(HDC hDC) {
    if (m_bGdiPlusText) {
        // The second pass over the first makes the smoothed edges heavier.
        GdiPlusPaintText(hDC);
        GdiPlusPaintText(hDC);
        return;
    }
    if (m_sText.IsEmpty() || !m_pManager) return;
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if (!IsEnabled())
        color =
            m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    // Markup is stripped, so in a plain label links show only as their text.
    const std::wstring text =
        m_bShowHtml ? ParseMarkup(m_sText.Str(), nullptr, nullptr) : m_sText.Str();
    CRenderEngine::DrawText(hDC, m_pManager, rc, text.c_str(), color, m_iFont, m_uTextStyle);
}

// Text controls wrap by default and drop the edit-style single-line vertical centring.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    // Unknown names go to the label, so a text control also answers "Label".
    if (CompareNoCase(pstrName, L"Text") == 0) return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CTextUI::GetControlFlags() const {
    // Cursor events are wanted only while the last layout found links.
    return IsEnabled() && !m_links.empty() ? UIFLAG_SETCURSOR : 0;
}

// The pointer goes into m_links, which each PaintText clears and rebuilds, so it must not be kept
// across a repaint.
CDuiString* CTextUI::GetLinkContent(int iIndex) {
    if (iIndex < 0 || iIndex >= GetLinkCount()) return nullptr;
    return &m_links[static_cast<size_t>(iIndex)].sTarget;
}

SIZE CTextUI::EstimateSize(SIZE szAvailable) {
    // A fixed height, or no manager to measure with, leaves sizing to the label.
    if (m_cxyFixed.cy != 0 || !m_pManager) return CLabelUI::EstimateSize(szAvailable);
    const std::wstring text =
        m_bShowHtml ? ParseMarkup(m_sText.Str(), nullptr, nullptr) : m_sText.Str();
    // Wrap width is the fixed width or else the available width, less side padding; 9999 leaves
    // height unbounded for the measurement.
    RECT rc{0, 0, m_cxyFixed.cx ? m_cxyFixed.cx : szAvailable.cx, 9999};
    rc.right -= m_rcTextPadding.left + m_rcTextPadding.right;
    CRenderEngine::DrawText(nullptr, m_pManager, rc, text.c_str(), 0, m_iFont,
                            m_uTextStyle | DT_CALCRECT);
    // Height is the measured text plus top and bottom padding: width 200, padding 4/3/4/3 and
    // three 16 px lines give 48 + 6 = 54; width stays the fixed width, 0 when none.
    return SIZE{m_cxyFixed.cx, rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom};
}

void CTextUI::PaintText(HDC hDC) {
    if (!m_pManager) return;
    if (!m_bShowHtml) {
        // Without markup there are no links; clearing keeps hit-testing from finding rectangles of
        // an earlier layout.
        m_links.clear();
        CLabelUI::PaintText(hDC);
        return;
    }
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if (!IsEnabled())
        color =
            m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    std::vector<CRenderEngine::TextSpan> spans;
    std::vector<CDuiString> targets;
    const std::wstring text = ParseMarkup(m_sText.Str(), &spans, &targets);
    // The link under the mouse, by index, takes the hover colour; the others take the link colour.
    for (size_t i = 0; i < spans.size(); ++i)
        spans[i].dwColor = static_cast<int>(i) == m_nHoverLink
                               ? m_pManager->GetDefaultLinkHoverFontColor()
                               : m_pManager->GetDefaultLinkFontColor();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    std::vector<std::vector<RECT>> rects;
    // DrawTextSpans returns one rectangle list per span, so a link that wraps over lines has
    // several rectangles.
    CRenderEngine::DrawTextSpans(hDC, m_pManager, rc, text.c_str(), color, m_iFont, m_uTextStyle,
                                 spans, &rects);
    m_links.clear();
    // The hit areas are rebuilt on every paint, keeping link indices the same as in the markup's
    // order.
    for (size_t i = 0; i < spans.size(); ++i) m_links.push_back(Link{targets[i], rects[i]});
}

void CTextUI::DoEvent(TEventUI& event) {
    // With mouse input off, mouse events go to the parent, as in the edit.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    // Returns the index of the link whose rectangles contain the point, or -1.
    auto linkAt = [&](POINT pt) {
        // Lay the links out when nothing has been painted yet.
        if (m_links.empty() && m_bShowHtml) PaintText(nullptr);
        for (size_t i = 0; i < m_links.size(); ++i)
            for (const RECT& rc : m_links[i].rects)
                if (RectContains(rc, pt)) return static_cast<int>(i);
        return -1;
    };
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press on a link is taken here so the control's default press handling does not
            // run; a press elsewhere goes on to the label.
            if (IsEnabled() && linkAt(event.ptMouse) >= 0) {
                Invalidate();
                return;
            }
            break;
        case UIEVENT_BUTTONUP:
            if (IsEnabled()) {
                const int link = linkAt(event.ptMouse);
                if (link >= 0) {
                    // The link's index goes out as wParam; the notice is sent on release over a
                    // link, whichever part of the control was pressed.
                    if (m_pManager)
                        m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, static_cast<WPARAM>(link));
                    return;
                }
            }
            break;
        case UIEVENT_MOUSEMOVE:
        case UIEVENT_MOUSELEAVE: {
            // Leaving, or moving while disabled, gives -1, clearing the highlight; a repaint
            // happens only when the hovered link changes.
            const int link =
                event.Type == UIEVENT_MOUSEMOVE && IsEnabled() ? linkAt(event.ptMouse) : -1;
            if (link != m_nHoverLink) {
                m_nHoverLink = link;
                Invalidate();
            }
            // Moves over a link stop here; other moves and leaves go on to the label.
            if (link >= 0) return;
            break;
        }
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

}  // namespace DuiLib
