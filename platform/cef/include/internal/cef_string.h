// CefString: UTF-16 text (std::u16string inside) with conversions to and
// from wide text (std::wstring, UTF-32 here) and UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class CefString {
public:
    typedef char16_t char_type;
    typedef std::u16string StringType;

    CefString() = default;
    CefString(const std::u16string& s) : str_(s) {}
    CefString(std::u16string&& s) : str_(std::move(s)) {}
    // A null pointer gives an empty string, as do the wide and UTF-8 pointer constructors below.
    CefString(const char16_t* s) : str_(s ? s : u"") {}
    // Copies exactly `length` UTF-16 units, embedded nulls included.
    CefString(const char16_t* s, size_t length) : str_(s, length) {}
    CefString(const std::wstring& s) { FromWString(s); }
    CefString(const wchar_t* s) { FromWString(s ? std::wstring(s) : std::wstring()); }
    CefString(const std::string& utf8) { FromString(utf8); }
    CefString(const char* utf8) { FromString(utf8 ? std::string(utf8) : std::string()); }

    const char16_t* c_str() const { return str_.c_str(); }
    size_t length() const { return str_.length(); }
    size_t size() const { return str_.size(); }
    bool empty() const { return str_.empty(); }
    void clear() { str_.clear(); }
    // Compares UTF-16 code units, not characters or locale order.
    int compare(const CefString& other) const { return str_.compare(other.str_); }

    std::string ToString() const;    // UTF-8
    std::wstring ToWString() const;  // UTF-32 wide text
    const std::u16string& ToString16() const { return str_; }
    void FromString(const std::string& utf8);
    void FromWString(const std::wstring& wide);
    void FromString16(const std::u16string& s) { str_ = s; }

    // Converts on every use, so each implicit conversion builds a new wide string.
    operator std::wstring() const { return ToWString(); }
    operator std::u16string() const { return str_; }

    // Code-unit order, which is also the key order of CefStringMap, CefStringMultimap and request
    // header maps.
    bool operator<(const CefString& o) const { return str_ < o.str_; }
    bool operator==(const CefString& o) const { return str_ == o.str_; }
    bool operator!=(const CefString& o) const { return str_ != o.str_; }
    // The UTF-8 text is converted to UTF-16 first, so "é" given as UTF-8 equals u"é".
    bool operator==(const char* utf8) const { return *this == CefString(utf8); }
    bool operator!=(const char* utf8) const { return !(*this == utf8); }
    bool operator==(const wchar_t* wide) const { return *this == CefString(wide); }
    bool operator!=(const wchar_t* wide) const { return !(*this == wide); }

private:
    std::u16string str_;
};

namespace std {
// Hashes the UTF-16 content, so strings equal under operator== hash alike and CefString can key
// unordered containers.
template <>
struct hash<CefString> {
    size_t operator()(const CefString& s) const { return hash<u16string>()(s.ToString16()); }
};
}  // namespace std
