// The printf-style engine with MSVC meanings, and the MSVC and strsafe
// functions built on it.
//
// A format is parsed in full before any argument is read: that tells the type
// of every argument (positional arguments may come in any order, and widths
// given by '*' are arguments too), so the va_list is read exactly once, in
// order, with the right types. Numbers are then rendered by glibc's snprintf
// with a rebuilt conversion whose meaning is the same on both sides; text,
// characters and pointers are rendered here.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "text_internal.h"
#include "win32/errors.h"
#include "win32/format.h"
#include "win32/text.h"

namespace {

// Whose rules a function follows where the C runtime and user32's
// wsprintf differ.
enum class Dialect : uint8_t { kCrt, kUser32 };

// The type each argument slot is read with from the va_list; kNone marks an index that no
// conversion has used yet, and Parse refuses a format that leaves one behind.
enum class ArgKind : uint8_t { kNone, kInt, kInt64, kDouble, kLongDouble, kPointer };

// Holds one argument's value; Render sets only the member that matches the slot's ArgKind, and the
// formatters read that same member back.
union ArgValue {
    int i;
    long long ll;
    double d;
    long double ld;
    const void* p;
};

// Size comes from the length modifier: 'l' and 'w' give kLong, "I32" gives kInt32, and 'z', 't' or
// a bare 'I' give kPointer.
enum class Size : uint8_t {
    kDefault,
    kChar,
    kShort,
    kLong,
    kLongLong,
    kInt32,
    kPointer,
    kLongDouble
};

struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;  // -1: none
    // The argument index that supplies a '*' width, or -1 when the width is written in the format;
    // precisionArg does the same for a '*' precision.
    int widthArg = -1;
    int widthDigits = 0;  // digits written after a '*' width, and how many
    int widthDigitCount = 0;
    int precision = -1;  // -1: none
    int precisionArg = -1;
    Size size = Size::kDefault;
    char conv = 0;
    // The zero-based index of the argument this conversion prints, taken from "n$" or from the
    // running sequential count.
    int arg = -1;
};

// A format becomes a list of pieces that Render walks in order: a literal piece copies format text
// by offset, and a conversion piece carries its parsed spec.
struct Piece {
    size_t begin = 0;  // literal text: offset and length in the format
    size_t length = 0;
    bool isConversion = false;
    Conversion conversion;
};

// Argument indexes from 0 to 1023 are accepted, so the values vector never holds more than 1024
// slots.
constexpr int kMaxArgs = 1024;

// The kind of argument an integer conversion reads with a given size.
ArgKind IntegerKind(Size size) {
    // Only "ll", "I64", 'j' and, on 64-bit builds, 'z', 't' or a bare 'I' read eight bytes; 'l'
    // reads an int, so "%ld" takes four bytes as the Windows long does.
    switch (size) {
        case Size::kLongLong:
            return ArgKind::kInt64;
        case Size::kPointer:
            return sizeof(void*) == 8 ? ArgKind::kInt64 : ArgKind::kInt;
        default:
            return ArgKind::kInt;
    }
}

template <typename Ch>
bool IsDigit(Ch c) {
    return c >= '0' && c <= '9';
}

// Reads decimal digits; false when there are none or the number is huge.
template <typename Ch>
bool ReadNumber(const Ch*& p, int& value) {
    if (!IsDigit(*p)) return false;
    long long n = 0;
    while (IsDigit(*p)) {
        n = n * 10 + (*p - '0');
        // The check runs after each digit, so "2147483648" is refused and never wraps.
        if (n > INT32_MAX) return false;
        ++p;
    }
    value = static_cast<int>(n);
    return true;
}

// One Parser parses one format. Its mode and sequential counter persist across conversions, so the
// same object has to see the whole format in order.
template <typename Ch>
class Parser {
public:
    explicit Parser(const Ch* format) : format_(format) {}

    // On success, pieces covers the whole format and kinds[i] names the type of every argument
    // from 0 up to the highest index used.
    bool Parse(std::vector<Piece>& pieces, std::vector<ArgKind>& kinds) {
        const Ch* p = format_;
        const Ch* literal = p;
        while (*p) {
            if (*p != '%') {
                ++p;
                continue;
            }
            // The literal text before the '%' is flushed first, so pieces stay in the order of the
            // format.
            if (p > literal) pieces.push_back(Literal(literal, p));
            ++p;
            // "%%" becomes a one-character literal that points at the second '%' in the format.
            if (*p == '%') {
                pieces.push_back(Literal(p, p + 1));
                literal = ++p;
                continue;
            }
            Piece piece;
            piece.isConversion = true;
            if (!ParseConversion(p, piece.conversion, kinds)) return false;
            pieces.push_back(piece);
            literal = p;
        }
        if (p > literal) pieces.push_back(Literal(literal, p));
        for (ArgKind kind : kinds) {
            if (kind == ArgKind::kNone) return false;  // a positional argument left out
        }
        return true;
    }

private:
    // A format is either all positional ("%1$d") or all sequential; the first conversion or '*'
    // fixes the mode.
    enum class Mode { kUnknown, kSequential, kPositional };

    Piece Literal(const Ch* begin, const Ch* end) const {
        Piece piece;
        piece.begin = static_cast<size_t>(begin - format_);
        piece.length = static_cast<size_t>(end - begin);
        return piece;
    }

    // This returns false when a later conversion uses the other mode, so a mix such as "%d %2$d"
    // is refused.
    bool SetMode(Mode mode) {
        if (mode_ == Mode::kUnknown) mode_ = mode;
        return mode_ == mode;
    }

    // Records that argument `index` is read as `kind`.
    static bool Use(std::vector<ArgKind>& kinds, int index, ArgKind kind) {
        if (index < 0 || index >= kMaxArgs) return false;
        // New slots start as kNone; if "%3$d" is the only conversion, slots 0 and 1 stay kNone and
        // Parse fails.
        if (static_cast<size_t>(index) >= kinds.size()) kinds.resize(index + 1, ArgKind::kNone);
        // One argument may be used twice only with the same type: "%1$d %1$s" is refused because
        // kInt and kPointer disagree.
        if (kinds[index] != ArgKind::kNone && kinds[index] != kind) return false;
        kinds[index] = kind;
        return true;
    }

    // Reads "n$" after a conversion's '%' or a '*'; -1 when absent.
    static int ReadPosition(const Ch*& p) {
        const Ch* start = p;
        int n = 0;
        // "0$" is refused because positions count from 1; "%2$d" yields index 1.
        if (ReadNumber(p, n) && *p == '$' && n > 0) {
            ++p;
            return n - 1;
        }
        // When there is no '$', the digits are given back: in "%5d" the 5 is read again as the
        // width.
        p = start;
        return -1;
    }

    // The argument index for a '*' or a conversion.
    bool NextArg(const Ch*& p, int& index) {
        int position = ReadPosition(p);
        if (position >= 0) {
            index = position;
            return SetMode(Mode::kPositional);
        }
        // Each sequential '*' takes the next index before the value does, so "%*d" gives widthArg
        // 0 and arg 1.
        index = next_++;
        return SetMode(Mode::kSequential);
    }

    bool ParseConversion(const Ch*& p, Conversion& c, std::vector<ArgKind>& kinds) {
        int position = ReadPosition(p);
        // The position is read before the flags, as in "%1$-5d"; a conversion without one switches
        // to sequential mode.
        if (!SetMode(position >= 0 ? Mode::kPositional : Mode::kSequential)) return false;

        for (;; ++p) {
            if (*p == '-') {
                c.left = true;
            } else if (*p == '+') {
                c.plus = true;
            } else if (*p == ' ') {
                c.space = true;
            } else if (*p == '#') {
                c.alt = true;
            } else if (*p == '0') {
                c.zero = true;
            } else {
                break;
            }
        }
        // After a '*', widthDigits and widthDigitCount keep any trailing digits. For "%*5d" with
        // argument 3, Render computes a width of 3 * 10 + 5 = 35.
        if (*p == '*') {
            ++p;
            if (!NextArg(p, c.widthArg) || !Use(kinds, c.widthArg, ArgKind::kInt)) return false;
            // Digits after the '*' go on with the width the argument gave.
            const Ch* digits = p;
            if (IsDigit(*p) && !ReadNumber(p, c.widthDigits)) return false;
            c.widthDigitCount = static_cast<int>(p - digits);
        } else if (IsDigit(*p) && !ReadNumber(p, c.width)) {
            return false;
        }
        // A '.' alone means precision 0, so "%.f" prints no fraction digits; ".*" takes the
        // precision from an int argument.
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                if (!NextArg(p, c.precisionArg) || !Use(kinds, c.precisionArg, ArgKind::kInt)) {
                    return false;
                }
            } else {
                c.precision = 0;
                if (IsDigit(*p) && !ReadNumber(p, c.precision)) return false;
            }
        }
        ParseSize(p, c.size);

        // A wide format character outside ASCII is refused before it is narrowed to char, so it
        // cannot turn into a valid conversion letter.
        if (*p == 0 || static_cast<uint32_t>(*p) > 0x7F) return false;
        c.conv = static_cast<char>(*p++);
        ArgKind kind;
        switch (c.conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                kind = IntegerKind(c.size);
                break;
            case 'c':
            case 'C':
                kind = ArgKind::kInt;
                break;
            case 's':
            case 'S':
            case 'p':
                kind = ArgKind::kPointer;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                kind = c.size == Size::kLongDouble ? ArgKind::kLongDouble : ArgKind::kDouble;
                break;
            default:  // %n and anything unknown
                return false;
        }
        // The value's index is taken only after any '*' width and precision, so the arguments are
        // ordered width, precision, value.
        if (position >= 0) {
            c.arg = position;
        } else {
            c.arg = next_++;
        }
        return Use(kinds, c.arg, kind);
    }

    // Sizes that are not recognised leave p and size unchanged; the character that follows is then
    // checked as the conversion letter.
    static void ParseSize(const Ch*& p, Size& size) {
        switch (*p) {
            case 'h':
                ++p;
                size = Size::kShort;
                if (*p == 'h') {
                    ++p;
                    size = Size::kChar;
                }
                return;
            case 'l':
                ++p;
                size = Size::kLong;
                if (*p == 'l') {
                    ++p;
                    size = Size::kLongLong;
                }
                return;
            case 'w':
                ++p;
                size = Size::kLong;
                return;
            case 'L':
                ++p;
                size = Size::kLongDouble;
                return;
            case 'j':
                ++p;
                size = Size::kLongLong;
                return;
            case 'z':
            case 't':
                ++p;
                size = Size::kPointer;
                return;
            // "I64" and "I32" take two more characters; an 'I' followed by anything else is the
            // pointer-sized modifier, and that character is left to be the conversion.
            case 'I':
                ++p;
                if (p[0] == '6' && p[1] == '4') {
                    p += 2;
                    size = Size::kLongLong;
                } else if (p[0] == '3' && p[1] == '2') {
                    p += 2;
                    size = Size::kInt32;
                } else {
                    size = Size::kPointer;
                }
                return;
            default:
                return;
        }
    }

    // The parser keeps format_ so that literal pieces can record offsets into the same text that
    // Render later copies from.
    const Ch* format_;
    Mode mode_ = Mode::kUnknown;
    int next_ = 0;
};

// Text of the other width, for text crossing between narrow and wide.
template <typename Ch>
struct Other;
// Other<Ch>::Type is the character type of the opposite width; FormatText uses it to reach the
// cross-width text of a %s or %S argument.
template <>
struct Other<char> {
    using Type = wchar_t;
};
template <>
struct Other<wchar_t> {
    using Type = char;
};

// A bounded length, so a precision stops the scan early and no terminator is needed within the
// first `max` characters.
size_t ArgumentTextLength(const char* s, size_t max) { return strnlen(s, max); }
size_t ArgumentTextLength(const wchar_t* s, size_t max) { return wcsnlen(s, max); }

template <typename Ch>
void AppendAscii(std::basic_string<Ch>& out, const std::string& ascii) {
    // Each byte is widened through unsigned char, so it keeps its 0 to 255 value in a wide string.
    for (char c : ascii) out.push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
}

// Pads text to the field width; the '0' flag pads text and characters with
// zeros on the left as MSVC does.
template <typename Ch>
void AppendPadded(std::basic_string<Ch>& out, const std::basic_string<Ch>& body,
                  const Conversion& c, bool zeroFlagApplies) {
    // The padding is the width minus the body length, or nothing: width 5 with "ab" gives 3 pad
    // characters, and width -1 or 0 gives none.
    size_t pad = c.width > 0 && static_cast<size_t>(c.width) > body.size()
                     ? static_cast<size_t>(c.width) - body.size()
                     : 0;
    // Render passes false for %p, so the '0' flag never zero-pads a pointer.
    Ch padChar = static_cast<Ch>(zeroFlagApplies && c.zero ? '0' : ' ');
    if (!c.left) out.append(pad, padChar);
    out += body;
    // Left alignment always pads with spaces on the right, whatever the '0' flag says.
    if (c.left) out.append(pad, static_cast<Ch>(' '));
}

// glibc snprintf with a rebuilt conversion spec; only meanings both sides share.
template <typename T>
std::string Snprintf(const Conversion& c, const char* lengthModifier, char conv, T value) {
    // Only the flags, a fixed width and a fixed precision are rebuilt; '*' values have already
    // been placed into width and precision by Render.
    std::string spec = "%";
    if (c.left) spec += '-';
    if (c.plus) spec += '+';
    if (c.space) spec += ' ';
    if (c.alt) spec += '#';
    if (c.zero) spec += '0';
    if (c.width >= 0) spec += std::to_string(c.width);
    if (c.precision >= 0) spec += '.' + std::to_string(c.precision);
    spec += lengthModifier;
    spec += conv;
    // The first call measures the text and the second writes it into a buffer one larger for
    // glibc's terminator, which resize then drops.
    int length = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string FormatInteger(const Conversion& c, const ArgValue& v, ArgKind kind) {
    // The value is taken from the union member Render filled for this slot; four-byte values are
    // sign-extended here and then cut to the conversion's size below.
    long long raw = kind == ArgKind::kInt64 ? v.ll : v.i;
    // Only 'd' and 'i' are signed. 'u', 'o', 'x' and 'X' reinterpret the bits: -1 with "%hx"
    // becomes 0xffff and prints "ffff".
    bool isSigned = c.conv == 'd' || c.conv == 'i';
    if (isSigned) {
        long long value;
        switch (c.size) {
            case Size::kChar:
                value = static_cast<signed char>(raw);
                break;
            case Size::kShort:
                value = static_cast<short>(raw);
                break;
            case Size::kLongLong:
                value = raw;
                break;
            case Size::kPointer:
                value = static_cast<intptr_t>(raw);
                break;
            default:
                // The default size and the 'l', 'w' and "I32" sizes are cut to 32 bits; glibc
                // always receives a long long with the "ll" modifier.
                value = static_cast<int32_t>(raw);
                break;
        }
        return Snprintf(c, "ll", c.conv, value);
    }
    unsigned long long value;
    switch (c.size) {
        case Size::kChar:
            value = static_cast<unsigned char>(raw);
            break;
        case Size::kShort:
            value = static_cast<unsigned short>(raw);
            break;
        case Size::kLongLong:
            value = static_cast<unsigned long long>(raw);
            break;
        case Size::kPointer:
            value = static_cast<uintptr_t>(raw);
            break;
        default:
            value = static_cast<uint32_t>(raw);
            break;
    }
    return Snprintf(c, "ll", c.conv, value);
}

// glibc's text of `value` with `precision` digits in style 'f' or 'e'.
std::string PlainFloat(char style, int precision, double value) {
    // The precision is passed through '*' so that a value near kExactDigits needs no number in the
    // spec.
    const char format[] = {'%', '.', '*', style, '\0'};
    int length = std::snprintf(nullptr, 0, format, precision, value);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Whether `value` lies exactly halfway between the two nearest results of
// conversion `conv` with `precision`: the digits after the last one kept are
// a 5 and zeros only. glibc rounds such a value to even.
bool IsExactHalf(double value, char conv, int precision) {
    // Enough digits to show any double exactly.
    constexpr int kExactDigits = 1100;
    // 'g' is tested in the 'e' style: P significant digits are one digit before the point and P -
    // 1 after it, so kept is P - 1, with a precision of 0 counted as 1.
    char style = (conv == 'f' || conv == 'F') ? 'f' : 'e';
    int kept = precision;
    if (conv == 'g' || conv == 'G') kept = (precision == 0 ? 1 : precision) - 1;
    // A precision this large cannot be tested against the exact expansion, so the value is left
    // unchanged.
    if (kept + 1 >= kExactDigits) return false;
    // Cheap look first: a half shows as a final 5 one digit further.
    std::string nearer = PlainFloat(style, kept + 1, value);
    size_t end = style == 'f' ? nearer.size() : nearer.find('e');
    if (end == 0 || end == std::string::npos || nearer[end - 1] != '5') return false;
    // The expansion that goes one digit further only ends in 5 when the half is possible; the long
    // expansion is made only after that check. Example: 0.125 with "%.2f" gives "0.125", then the
    // exact text has point 1, half index 4 holding '5' and only zeros after it, so the result is
    // true.
    std::string exact = PlainFloat(style, kExactDigits, value);
    size_t point = exact.find('.');
    size_t stop = style == 'f' ? exact.size() : exact.find('e');
    if (point == std::string::npos || stop == std::string::npos) return false;
    // half is the index of the first digit dropped: kept digits follow the point, so it is point +
    // 1 + kept.
    size_t half = point + 1 + static_cast<size_t>(kept);
    if (half >= stop || exact[half] != '5') return false;
    for (size_t i = half + 1; i < stop; ++i) {
        if (exact[i] != '0') return false;
    }
    return true;
}

std::string FormatFloat(Conversion c, const ArgValue& v, ArgKind kind) {
    // Long double values skip the rounding adjustment and go to glibc unchanged.
    if (kind == ArgKind::kLongDouble) return Snprintf(c, "L", c.conv, v.ld);
    // MSVC shows every hex digit of a double's fraction unless told otherwise.
    if ((c.conv == 'a' || c.conv == 'A') && c.precision < 0) c.precision = 13;
    double value = v.d;
    // The Windows C runtime rounds an exact half away from zero (0.5 with
    // "%.0f" is "1", 0.125 with "%.2f" is "0.13"); moving such a value one
    // step outward makes glibc round the same way.
    if (c.conv != 'a' && c.conv != 'A' && std::isfinite(value) &&
        IsExactHalf(value, c.conv, c.precision < 0 ? 6 : c.precision)) {
        // The value moves one representable step away from zero, so it is just above the half and
        // glibc rounds it outward: 0.125 becomes slightly more than 0.125 and prints "0.13".
        value = std::nextafter(value, value < 0 ? -INFINITY : INFINITY);
    }
    return Snprintf(c, "", c.conv, value);
}

// Whether a %s/%S or %c/%C conversion takes wide text.
template <typename Ch>
bool TakesWide(const Conversion& c) {
    // The 'l' or 'w' modifier always selects wide and 'h' always selects narrow. Otherwise, in a
    // narrow format %s is narrow and %S wide, and in a wide format the reverse.
    bool lowerCase = c.conv == 's' || c.conv == 'c';
    if (c.size == Size::kLong) return true;
    if (c.size == Size::kShort) return false;
    bool formatIsWide = sizeof(Ch) == sizeof(wchar_t);
    return lowerCase ? formatIsWide : !formatIsWide;
}

std::wstring ConvertText(const char* text, size_t length) {
    return win32::Widen(std::string(text, length), CP_ACP);
}
std::string ConvertText(const wchar_t* text, size_t length) {
    return win32::Narrow(std::wstring(text, length), CP_ACP);
}

// Text of the format's own width, at most `precision` characters.
template <typename Ch>
std::basic_string<Ch> SameWidthText(const Ch* text, int precision) {
    size_t length = precision >= 0 ? ArgumentTextLength(text, static_cast<size_t>(precision))
                                   : ArgumentTextLength(text, SIZE_MAX);
    return std::basic_string<Ch>(text, length);
}

// Narrow text in a wide format: the precision counts characters, a
// two-byte character as one.
std::wstring CrossWidthText(const char* text, int precision, Dialect) {
    if (precision < 0) return ConvertText(text, std::strlen(text));
    size_t length = win32::text::CharsPrefix(CP_ACP, text, static_cast<size_t>(precision));
    return ConvertText(text, length);
}

// Wide text in a narrow format. The C runtime counts the precision in bytes
// and leaves out a character that would not fit whole; wsprintf counts it in
// the wide characters it reads and writes each of them whole.
std::string CrossWidthText(const wchar_t* text, int precision, Dialect dialect) {
    if (precision < 0) return ConvertText(text, std::wcslen(text));
    if (dialect == Dialect::kUser32) {
        return ConvertText(text, wcsnlen(text, static_cast<size_t>(precision)));
    }
    // The C runtime path converts one wide character at a time, so the byte count can be checked
    // per character.
    size_t length = wcsnlen(text, static_cast<size_t>(precision));
    std::string narrow;
    for (size_t i = 0; i < length; ++i) {
        std::string one = ConvertText(text + i, 1);
        // Example: precision 3 and a text whose characters each convert to two bytes; the first
        // fits with 2 bytes, the second would make 4, so the output stops at 2 bytes.
        if (narrow.size() + one.size() > static_cast<size_t>(precision)) break;
        narrow += one;
    }
    return narrow;
}

template <typename Ch>
std::basic_string<Ch> FormatText(const Conversion& c, const void* pointer, Dialect dialect) {
    using OtherCh = typename Other<Ch>::Type;
    // A null text pointer prints "(null)", cut to the precision: "%.3s" gives "(nu".
    if (!pointer) {
        std::basic_string<Ch> null;
        AppendAscii(null, "(null)");
        if (c.precision >= 0 && null.size() > static_cast<size_t>(c.precision)) {
            null.resize(static_cast<size_t>(c.precision));
        }
        return null;
    }
    // The text is read directly when its width matches the format's; otherwise it is converted
    // through the ANSI code page.
    if (TakesWide<Ch>(c) == (sizeof(Ch) == sizeof(wchar_t))) {
        return SameWidthText(static_cast<const Ch*>(pointer), c.precision);
    }
    return CrossWidthText(static_cast<const OtherCh*>(pointer), c.precision, dialect);
}

template <typename Ch>
std::basic_string<Ch> FormatChar(const Conversion& c, int value) {
    constexpr bool formatIsWide = sizeof(Ch) == sizeof(wchar_t);
    if (TakesWide<Ch>(c) == formatIsWide) {
        // In a narrow format the int argument is cut to its low byte, so 0x141 prints the byte
        // 0x41.
        if constexpr (!formatIsWide) value = static_cast<unsigned char>(value);
        return std::basic_string<Ch>(1, static_cast<Ch>(value));
    }
    if constexpr (formatIsWide) {
        // Half a two-byte character stands for no character: it prints as NUL.
        if (win32::text::IsLeadByte(CP_ACP, static_cast<unsigned char>(value))) {
            return std::wstring(1, L'\0');
        }
        char narrow = static_cast<char>(value);
        return ConvertText(&narrow, 1);
    } else {
        wchar_t wide = static_cast<wchar_t>(value);
        return ConvertText(&wide, 1);
    }
}

std::string FormatPointer(const void* pointer) {
    // The buffer holds two hex digits per pointer byte plus the terminator: 16 upper-case,
    // zero-padded digits on a 64-bit build.
    char text[2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof(text), "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

template <typename Ch>
bool Render(std::basic_string<Ch>& out, const Ch* format, va_list args,
            Dialect dialect = Dialect::kCrt) {
    std::vector<Piece> pieces;
    std::vector<ArgKind> kinds;
    // A refused format returns before any va_arg call, so no argument is read with a guessed type.
    if (!Parser<Ch>(format).Parse(pieces, kinds)) return false;

    // A value is read for every index, including one used only for a '*' width, in index order,
    // because va_arg can only move forward.
    std::vector<ArgValue> values(kinds.size());
    va_list ap;
    // A copy is read so that the caller's va_list stays at its start for the wrapper's own va_end.
    va_copy(ap, args);
    for (size_t i = 0; i < kinds.size(); ++i) {
        switch (kinds[i]) {
            case ArgKind::kInt:
                values[i].i = va_arg(ap, int);
                break;
            case ArgKind::kInt64:
                values[i].ll = va_arg(ap, long long);
                break;
            case ArgKind::kDouble:
                values[i].d = va_arg(ap, double);
                break;
            case ArgKind::kLongDouble:
                values[i].ld = va_arg(ap, long double);
                break;
            case ArgKind::kPointer:
                values[i].p = va_arg(ap, const void*);
                break;
            case ArgKind::kNone:
                break;
        }
    }
    va_end(ap);

    for (const Piece& piece : pieces) {
        if (!piece.isConversion) {
            out.append(format + piece.begin, piece.length);
            continue;
        }
        Conversion c = piece.conversion;
        if (c.widthArg >= 0) {
            long long width = values[c.widthArg].i;
            if (width < 0) {
                c.left = true;
                width = -width;
            }
            // Digits after a '*' scale the argument's width: -3 with "%*5d" sets left alignment
            // and a width of 35. The loop stops growing once the width passes INT32_MAX, and the
            // result is capped at INT32_MAX.
            for (int k = 0; k < c.widthDigitCount && width <= INT32_MAX; ++k) width *= 10;
            width += c.widthDigits;
            c.width = width > INT32_MAX ? INT32_MAX : static_cast<int>(width);
        }
        // A negative '*' precision counts as no precision, as if none were written.
        if (c.precisionArg >= 0)
            c.precision = values[c.precisionArg].i < 0 ? -1 : values[c.precisionArg].i;
        const ArgValue& value = values[c.arg];
        switch (c.conv) {
            case 's':
            case 'S':
                // Text and characters are padded here because they are built in this file; numbers
                // come back from glibc already padded.
                AppendPadded(out, FormatText<Ch>(c, value.p, dialect), c, true);
                break;
            case 'c':
            case 'C':
                AppendPadded(out, FormatChar<Ch>(c, value.i), c, true);
                break;
            case 'p': {
                std::basic_string<Ch> body;
                AppendAscii(body, FormatPointer(value.p));
                AppendPadded(out, body, c, false);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                AppendAscii(out, FormatFloat(c, value, kinds[c.arg]));
                break;
            default:
                AppendAscii(out, FormatInteger(c, value, kinds[c.arg]));
                break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The function families.

// Renders or reports a refused format; sets errno like the CRT.
template <typename Ch>
bool RenderOrFail(std::basic_string<Ch>& out, const Ch* format, va_list args) {
    // A null format is refused the same way as an unparsable one: nothing is rendered and errno
    // becomes EINVAL.
    if (format && Render(out, format, args)) return true;
    errno = EINVAL;
    return false;
}

template <typename Ch>
void StoreFormatted(Ch* buffer, const std::basic_string<Ch>& text, size_t count, bool terminate) {
    // The caller must supply room for count characters, plus one more when terminate is true.
    std::memcpy(buffer, text.data(), count * sizeof(Ch));
    if (terminate) buffer[count] = 0;
}

// swprintf_s / sprintf_s.
template <typename Ch>
int PrintSecure(Ch* buffer, size_t size, const Ch* format, va_list args) {
    // Without a usable buffer nothing is written; the format is not even parsed.
    if (!buffer || size == 0) {
        errno = EINVAL;
        return -1;
    }
    std::basic_string<Ch> out;
    if (!RenderOrFail(out, format, args)) {
        buffer[0] = 0;
        return -1;
    }
    // The text needs size - 1 characters or fewer to leave room for the terminator; longer text
    // clears the buffer and sets ERANGE, and nothing is truncated.
    if (out.size() >= size) {
        buffer[0] = 0;
        errno = ERANGE;
        return -1;
    }
    StoreFormatted(buffer, out, out.size(), true);
    return static_cast<int>(out.size());
}

// _snwprintf_s / _snprintf_s.
template <typename Ch>
int PrintSecureCounted(Ch* buffer, size_t size, size_t count, const Ch* format, va_list args) {
    if (!buffer || size == 0) {
        errno = EINVAL;
        return -1;
    }
    std::basic_string<Ch> out;
    // A count of 0 is refused just like a bad format, with an empty buffer and EINVAL.
    if (count == 0 || !RenderOrFail(out, format, args)) {
        errno = EINVAL;
        buffer[0] = 0;
        return -1;
    }
    // With _TRUNCATE, as much as fits is written. Example: size 10 and an 11-character output
    // store 9 characters and the NUL, and return -1.
    size_t limit = count == _TRUNCATE ? size - 1 : count;
    if (limit >= size) {
        // Writing `count` characters and the terminator needs more room than
        // there is; fine only when the text is short enough anyway.
        if (out.size() < size) {
            StoreFormatted(buffer, out, out.size(), true);
            return static_cast<int>(out.size());
        }
        buffer[0] = 0;
        errno = ERANGE;
        return -1;
    }
    // Example: size 10, count 5, output "hello world": limit is 5, so "hello" and a NUL are stored
    // and the result is -1 with errno unchanged.
    if (out.size() <= limit) {
        StoreFormatted(buffer, out, out.size(), true);
        return static_cast<int>(out.size());
    }
    StoreFormatted(buffer, out, limit, true);
    return -1;
}

// _snwprintf / _snprintf.
template <typename Ch>
int PrintCounted(Ch* buffer, size_t count, const Ch* format, va_list args) {
    std::basic_string<Ch> out;
    if (!RenderOrFail(out, format, args)) return -1;
    // A null buffer with count 0 asks for the length only; the output is measured and nothing is
    // written.
    if (!buffer) {
        if (count == 0) return static_cast<int>(out.size());
        errno = EINVAL;
        return -1;
    }
    // Overlong output is cut to count characters and left without a terminator.
    if (out.size() > count) {
        StoreFormatted(buffer, out, count, false);
        return -1;
    }
    // A terminator is written only when there is room: output exactly count characters long fills
    // the buffer and is left unterminated, with its length returned.
    StoreFormatted(buffer, out, out.size(), out.size() < count);
    return static_cast<int>(out.size());
}

// _scwprintf / _scprintf.
template <typename Ch>
int CountOutput(const Ch* format, va_list args) {
    std::basic_string<Ch> out;
    if (!RenderOrFail(out, format, args)) return -1;
    return static_cast<int>(out.size());
}

// wsprintfW / wsprintfA: the buffer is taken to hold 1024 characters.
template <typename Ch>
int PrintLegacy(Ch* buffer, const Ch* format, va_list args) {
    constexpr size_t kLimit = 1024;
    // Failures return 0 and never touch errno; output of 1024 characters or more is cut to 1023
    // plus the terminator, and the cut length is returned.
    if (!buffer) return 0;
    std::basic_string<Ch> out;
    if (!format || !Render(out, format, args, Dialect::kUser32)) {
        buffer[0] = 0;
        return 0;
    }
    size_t length = out.size() < kLimit ? out.size() : kLimit - 1;
    StoreFormatted(buffer, out, length, true);
    return static_cast<int>(length);
}

// StringCchPrintfW / StringCchPrintfA.
template <typename Ch>
HRESULT PrintStrsafe(Ch* dest, size_t destCount, const Ch* format, va_list args) {
    // The destination is checked before the format, so a bad destination is never written to.
    if (!dest || destCount == 0 || destCount > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    std::basic_string<Ch> out;
    if (!format || !Render(out, format, args)) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // Overlong output is still stored, cut to destCount - 1 characters and terminated, and then
    // reported as insufficient.
    if (out.size() >= destCount) {
        StoreFormatted(dest, out, destCount - 1, true);
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    StoreFormatted(dest, out, out.size(), true);
    return S_OK;
}

}  // namespace

// Each v-function passes its va_list through, and each variadic form brackets the same call with
// va_start and va_end.
int vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    return PrintSecure(buffer, size, format, args);
}
int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintSecure(buffer, size, format, args);
    va_end(args);
    return result;
}
int _vsnwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, va_list args) {
    return PrintSecureCounted(buffer, size, count, format, args);
}
int _snwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintSecureCounted(buffer, size, count, format, args);
    va_end(args);
    return result;
}
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return PrintCounted(buffer, count, format, args);
}
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintCounted(buffer, count, format, args);
    va_end(args);
    return result;
}
int _vscwprintf(const wchar_t* format, va_list args) { return CountOutput(format, args); }
int _scwprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = CountOutput(format, args);
    va_end(args);
    return result;
}
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintLegacy(buffer, format, args);
    va_end(args);
    return result;
}
HRESULT StringCchPrintfW(LPWSTR dest, size_t destCount, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT result = PrintStrsafe(dest, destCount, format, args);
    va_end(args);
    return result;
}

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
    return PrintSecure(buffer, size, format, args);
}
int sprintf_s(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintSecure(buffer, size, format, args);
    va_end(args);
    return result;
}
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
    return PrintSecureCounted(buffer, size, count, format, args);
}
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintSecureCounted(buffer, size, count, format, args);
    va_end(args);
    return result;
}
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    return PrintCounted(buffer, count, format, args);
}
int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintCounted(buffer, count, format, args);
    va_end(args);
    return result;
}
int _vscprintf(const char* format, va_list args) { return CountOutput(format, args); }
int _scprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = CountOutput(format, args);
    va_end(args);
    return result;
}
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintLegacy(buffer, format, args);
    va_end(args);
    return result;
}
HRESULT StringCchPrintfA(LPSTR dest, size_t destCount, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT result = PrintStrsafe(dest, destCount, format, args);
    va_end(args);
    return result;
}

namespace win32 {

// A refused or null format gives an empty string, which the caller cannot tell apart from an empty
// result.
std::wstring FormatV(const wchar_t* format, va_list args) {
    std::wstring out;
    if (!format || !Render(out, format, args)) out.clear();
    return out;
}
std::wstring FormatW(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatV(format, args);
    va_end(args);
    return out;
}
std::string FormatV(const char* format, va_list args) {
    std::string out;
    if (!format || !Render(out, format, args)) out.clear();
    return out;
}
std::string FormatA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

}  // namespace win32
