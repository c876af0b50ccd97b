#pragma once
// Number texts for read-outs and menus.
//
// Formats: "" or "G" general (the shortest text, up to 7 significant digits for a
// float and 15 for a double; "Gn" for n digits); "F" or "Fn" fixed with n decimals
// (2 by default); otherwise a digit pattern such as "000", "00.0", "0.##": the
// integer part is zero-padded to the count of 0s before the point, decimals round to
// the count of 0s and #s after it (trailing zeros beyond the 0s dropped). Rounding is
// decimal, midpoint away from zero, applied to the shortest text that reads back as
// the same value (so 2.675 rounds to 2.68). A value that rounds to zero gets no minus
// sign. Commas are accepted and ignored (no digit grouping). Text before the first and
// after the last placeholder is kept as written.
#include "platform/math/Math.h"

#include <concepts>
#include <string>
#include <string_view>

namespace vel {

std::string FormatNumber(double value, std::string_view format);
std::string FormatNumber(float value, std::string_view format);
std::string FormatInteger(long long value, std::string_view format);
template <std::integral T> std::string FormatNumber(T value, std::string_view format) {
    return FormatInteger(static_cast<long long>(value), format);
}

// For a read-out shown every frame in a whole-number pattern ("000"): Moved is true when the text
// can differ from the one made the last time it was true, so only then is it formatted again.
// The text is the same anywhere strictly between two neighbouring halves (k/2 and (k+1)/2); on
// a half or a whole number, where ties and signs decide, it is always made again.
class WholeNumberSpan {
public:
    bool Moved(float value);

private:
    double span_ = 0;
    bool set_ = false;
};

std::string FormatGeneral(float value);
std::string FormatGeneral(double value);
std::string FormatFixed(double value, int decimals);
std::string FormatFixed(float value, int decimals);

// "(x, y, z)" with each component in the given format.
std::string FormatVector(const Vec3& v, std::string_view format);

} // namespace vel
