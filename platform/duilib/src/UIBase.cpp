// Strings and rectangles of the kit.
#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <cwctype>

#include "duilib/UIBase.h"

namespace DuiLib {

// Wraps a std::wstring with case-insensitive comparison, substring, search, replace and
// printf-style formatting, and adds plain RECT helpers for intersection, point hit tests and
// bounding-box union. The string members read a null text pointer as empty, and they clamp
// negative positions or lengths instead of failing. Rectangles are half-open: the right and bottom
// edges lie outside, so a point on them is not contained, and two rectangles that only touch have
// no intersection.
int CompareNoCase(LPCTSTR a, LPCTSTR b) {
    if (!a) a = L"";
    if (!b) b = L"";
    // Folds each character of both strings with towlower and stops at the first difference or at
    // the shared terminator. A string that is a prefix of the other compares lower because its
    // terminator 0 is below any character. For example, "abc" against "ABD" differs at 'c' < 'd'
    // and gives -1.
    for (;; ++a, ++b) {
        const wint_t ca = std::towlower(static_cast<wint_t>(*a));
        const wint_t cb = std::towlower(static_cast<wint_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int CDuiString::Compare(LPCTSTR text) const { return m_s.compare(text ? text : L""); }

int CDuiString::CompareNoCase(LPCTSTR text) const {
    return DuiLib::CompareNoCase(m_s.c_str(), text);
}

void CDuiString::MakeUpper() {
    for (auto& c : m_s) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void CDuiString::MakeLower() {
    for (auto& c : m_s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

CDuiString CDuiString::Left(int length) const {
    if (length < 0) length = 0;
    return CDuiString(m_s.substr(0, static_cast<size_t>(length)));
}

CDuiString CDuiString::Mid(int pos, int length) const {
    if (pos < 0) pos = 0;
    // A start at or past the end returns an empty string here, so substr is never asked for an
    // out-of-range position.
    if (static_cast<size_t>(pos) >= m_s.size()) return CDuiString();
    return CDuiString(m_s.substr(static_cast<size_t>(pos),
                                 length < 0 ? std::wstring::npos : static_cast<size_t>(length)));
}

CDuiString CDuiString::Right(int length) const {
    if (length < 0) length = 0;
    // Limiting n to the size keeps size - n from wrapping around. "hello".Right(3) takes
    // substr(2), which is "llo". Right(10) gives the whole string.
    const size_t n = std::min(m_s.size(), static_cast<size_t>(length));
    return CDuiString(m_s.substr(m_s.size() - n));
}

int CDuiString::Find(TCHAR ch, int pos) const {
    const size_t at = m_s.find(ch, static_cast<size_t>(pos < 0 ? 0 : pos));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::Find(LPCTSTR text, int pos) const {
    const size_t at = m_s.find(text ? text : L"", static_cast<size_t>(pos < 0 ? 0 : pos));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::ReverseFind(TCHAR ch) const {
    const size_t at = m_s.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::Replace(LPCTSTR from, LPCTSTR to) {
    const std::wstring f = from ? from : L"";
    const std::wstring t = to ? to : L"";
    // An empty search text would match at every position without end, so the call returns 0 and
    // leaves the string as it is.
    if (f.empty()) return 0;
    int count = 0;
    // The next search starts after the inserted text, so a replacement that contains the search
    // text is not replaced again. Replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
    for (size_t at = m_s.find(f); at != std::wstring::npos; at = m_s.find(f, at + t.size())) {
        m_s.replace(at, f.size(), t);
        ++count;
    }
    return count;
}

int CDuiString::Format(LPCTSTR format, ...) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, format);
        // vswprintf returns a negative value when the output does not fit, and it does not report
        // the needed length. The va_list is started again on each pass because one that was
        // already consumed cannot be reused.
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0) {
            m_s.assign(buffer.data(), static_cast<size_t>(n));
            return n;
        }
        // The buffer grows fourfold on each failure: 256, 1024, ..., 1048576, then 4194304. After
        // a failure at 4194304 the string is cleared and 0 is returned. A format error that fails
        // at every size also ends here.
        if (buffer.size() > (1u << 20)) {
            m_s.clear();
            return 0;
        }
        buffer.resize(buffer.size() * 4);
    }
}

bool IntersectRects(RECT* out, const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // An overlap with no area, such as {0,0,10,10} with {10,0,20,10} (left and right are both 10),
    // counts as none, and out is zeroed.
    if (r.right <= r.left || r.bottom <= r.top) {
        if (out) *out = RECT{0, 0, 0, 0};
        return false;
    }
    if (out) *out = r;
    return true;
}

bool RectContains(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// r is built in full before *out is written, so this rectangle can be both the output and an
// input.
bool CDuiRect::Intersect(const RECT& other) { return IntersectRects(this, *this, other); }

// Takes the bounding box of both without checking for empty rectangles: {0,0,0,0} joined with
// {5,5,10,10} gives {0,0,10,10}.
void CDuiRect::Join(const RECT& other) {
    if (other.left < left) left = other.left;
    if (other.top < top) top = other.top;
    if (other.right > right) right = other.right;
    if (other.bottom > bottom) bottom = other.bottom;
}

}  // namespace DuiLib
