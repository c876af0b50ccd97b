/*
 * Numbers become text by one of two routes: general formats go straight to a digit-limited
 * conversion, the rest are parsed into a Pattern that is applied to plain decimal text. Floating
 * values and integers share ApplyPattern, which rounds and pads characters, so binary error does
 * not enter the rounding. A format with no placeholder comes back as its own text. WholeNumberSpan
 * works apart from this and keeps the last half-unit interval, so that a caller can tell when
 * formatting again is needed.
 */
#include "platform/math/Format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace vel {

namespace {

// The literals around the number, the least count of integer digits and the bounds on decimals.
// ParsePattern keeps minFrac at or below maxFrac, which the trimming and padding rely on.
struct Pattern {
    std::string prefix, suffix;
    int minInt = 1;
    int minFrac = 0;
    int maxFrac = 0;
};

// "Fn" gives a fixed pattern; a custom pattern is read from its placeholders. Empty
// when the text has no placeholder at all.
std::optional<Pattern> ParsePattern(std::string_view format) {
    Pattern p;
    if (!format.empty() && (format[0] == 'F' || format[0] == 'f')) {
        int n = 2;
        if (format.size() > 1) {
            auto [ptr, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), n);
            // Anything but digits after the F rejects the fixed form, and the text is then read as
            // a custom pattern: "Fx0" gives the prefix "Fx" and one integer digit.
            if (ec != std::errc() || ptr != format.data() + format.size()) n = -1;
        }
        if (n >= 0 && n <= 99) {
            p.minFrac = p.maxFrac = n;
            return p;
        }
    }
    size_t first = format.find_first_of("0#.,");
    if (first == std::string_view::npos) return std::nullopt;
    // Everything between the first and last placeholder belongs to the number. "x0.0#s" gives
    // prefix "x", suffix "s", minInt 1, minFrac 1 and maxFrac 2.
    size_t last = format.find_last_of("0#.,");
    p.prefix = std::string(format.substr(0, first));
    p.suffix = std::string(format.substr(last + 1));
    p.minInt = 0;
    bool afterPoint = false;
    for (char c : format.substr(first, last - first + 1)) {
        if (c == '.') {
            afterPoint = true;
        } else if (c == '0') {
            ++(afterPoint ? p.minFrac : p.minInt);
            if (afterPoint) ++p.maxFrac;
        } else if (c == '#' && afterPoint) {
            ++p.maxFrac;
        }
    }
    return p;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

// Applies a pattern to plain decimal text: an optional '-', digits, optional '.' and digits.
std::string ApplyPattern(std::string_view text, const Pattern& p) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    size_t point = text.find('.');
    std::string intPart(text.substr(0, point));
    std::string frac = point == std::string_view::npos ? std::string() : std::string(text.substr(point + 1));

    if (static_cast<int>(frac.size()) > p.maxFrac) {
        // The first dropped digit alone decides, since later ones cannot bring it below half. For
        // "2.675" with two decimals it is the 5, so "267" becomes "268".
        bool up = frac[p.maxFrac] >= '5';
        frac.resize(p.maxFrac);
        if (up) {
            std::string digits = intPart + frac;
            int i = static_cast<int>(digits.size()) - 1;
            // Carries through trailing nines. "9.99" to one decimal turns "99" into "00", then
            // gains a leading 1, and "100" splits into "10" and "0".
            for (; i >= 0 && digits[i] == '9'; --i)
                digits[i] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
            }
            // Split from the right, so a digit gained by the carry lands in the integer part.
            intPart = digits.substr(0, digits.size() - frac.size());
            frac = digits.substr(digits.size() - frac.size());
        }
    }
    while (static_cast<int>(frac.size()) > p.minFrac && frac.back() == '0')
        frac.pop_back();
    if (static_cast<int>(frac.size()) < p.minFrac) frac.append(p.minFrac - frac.size(), '0');

    size_t lead = intPart.find_first_not_of('0');
    // Leading zeros go first, so that minInt alone decides how many are shown: 0.5 under ".0"
    // reads ".5".
    intPart = lead == std::string::npos ? std::string() : intPart.substr(lead);
    if (static_cast<int>(intPart.size()) < p.minInt) intPart.insert(0, p.minInt - intPart.size(), '0');
    if (intPart.empty() && frac.empty()) intPart = "0";

    // Tested on the rounded digits, so -0.04 under "0.0" reads "0.0".
    bool nonZero = (intPart + frac).find_first_not_of('0') != std::string::npos;
    std::string out = p.prefix;
    if (negative && nonZero) out += '-';
    out += intPart;
    if (!frac.empty()) out += '.' + frac;
    out += p.suffix;
    return out;
}

// Works in the value's own type: 0.1f gives "0.1", where widening to double first would spell out
// the float's error.
template <class T> std::string ShortestFixed(T value) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

template <class T> std::string General(T value, int digits) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Handled apart so that negative zero does not print as "-0".
    if (value == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    std::string s(buf, res.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// "G" or "Gn"; 0 when the format is not a general one.
int GeneralDigits(std::string_view format, int defaultDigits) {
    if (format.empty()) return defaultDigits;
    if (format[0] != 'G' && format[0] != 'g') return 0;
    if (format.size() == 1) return defaultDigits;
    int n = 0;
    auto [ptr, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), n);
    if (ec != std::errc() || ptr != format.data() + format.size()) return 0;
    return n > 0 ? n : defaultDigits;
}

template <class T> std::string FormatFloating(T value, std::string_view format, int defaultDigits) {
    if (int digits = GeneralDigits(format, defaultDigits)) return General(value, digits);
    std::optional<Pattern> p = ParsePattern(format);
    if (!p) return std::string(format);
    // Must come before ApplyPattern, which would take the letters of an infinity or NaN for
    // digits.
    if (!std::isfinite(value)) return p->prefix + NonFinite(value) + p->suffix;
    return ApplyPattern(ShortestFixed(value), *p);
}

} // namespace

std::string FormatNumber(double value, std::string_view format) {
    return FormatFloating(value, format, 15);
}
std::string FormatNumber(float value, std::string_view format) {
    return FormatFloating(value, format, 7);
}

std::string FormatInteger(long long value, std::string_view format) {
    // Only whether the format is general matters here; the digit count is not applied, so 12345
    // under "G3" stays "12345".
    if (GeneralDigits(format, 19)) return std::to_string(value);
    std::optional<Pattern> p = ParsePattern(format);
    if (!p) return std::string(format);
    return ApplyPattern(std::to_string(value), *p);
}

std::string FormatGeneral(float value) {
    return General(value, 7);
}
std::string FormatGeneral(double value) {
    return General(value, 15);
}

std::string FormatFixed(double value, int decimals) {
    // Kept to the range ParsePattern accepts for "Fn"; "F120" would be read as a custom pattern
    // with "F12" as literal text.
    return FormatNumber(value, "F" + std::to_string(Mathf::Clamp(decimals, 0, 99)));
}
std::string FormatFixed(float value, int decimals) {
    return FormatNumber(value, "F" + std::to_string(Mathf::Clamp(decimals, 0, 99)));
}

std::string FormatVector(const Vec3& v, std::string_view format) {
    return "(" + FormatNumber(v.x, format) + ", " + FormatNumber(v.y, format) + ", " +
           FormatNumber(v.z, format) + ")";
}

bool WholeNumberSpan::Moved(float value) {
    // Doubling is exact in double, so floor numbers the half-unit spans: 3.2 and 3.4 both give 6,
    // while 3.6 gives 7.
    const double twice = 2.0 * static_cast<double>(value);
    const double span = std::floor(twice);
    const bool onEdge = span == twice;
    // Compared bit for bit, so that a NaN that stays a NaN counts as staying.
    if (!onEdge && set_ && std::memcmp(&span, &span_, sizeof span) == 0) return false;
    span_ = span;
    // An edge value is not remembered as a span, because its floor equals that of the span above
    // it: 3.5 and 3.6 both give 7, yet the step between them must report true.
    set_ = !onEdge;
    return true;
}

} // namespace vel
