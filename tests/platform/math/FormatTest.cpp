/*
 * Pins the exact text that FormatNumber, FormatFixed, FormatGeneral and FormatVector return,
 * through tables of value, format and expected string plus single checks. The cases demand halves
 * rounded away from zero, no minus sign on a result that rounds to zero, and float input rounded
 * by its own short decimal form. An empty format and "G" must agree with FormatGeneral.
 */
#include "platform/math/Format.h"

#include <gtest/gtest.h>

#include <limits>

namespace vel {
namespace {

struct FormatCase {
    double value;
    const char* format;
    const char* expected;
};

TEST(Format, DigitPatterns) {
    // Zeros set the least digit count: 5 under "000" gives 005, while 1234 keeps its four digits.
    // 2.675 and 1.005 lie just below the half as doubles yet must round up, so rounding has to
    // follow the decimal text, not the binary value.
    const FormatCase cases[] = {
        {12.4, "00000", "00012"},
        {3280.84, "00000", "03281"},
        {-2.5, "0", "-3"},
        {0.04, "0.0", "0.0"},
        {-0.04, "0.0", "0.0"},
        {-0.4, "0", "0"},
        {0.5, "0", "1"},
        {1.5, "0", "2"},
        {2.5, "0", "3"},
        {5, "000", "005"},
        {123.456, "000", "123"},
        {1234, "000", "1234"},
        {-7.2, "000", "-007"},
        {9.94, "00.0", "09.9"},
        {9.96, "00.0", "10.0"},
        {3.14159, "0.0", "3.1"},
        {2.675, "000.00", "002.68"},
        {1.005, "0.00", "1.01"},
        {999.999, "0.00", "1000.00"},
        {59.5, "00", "60"},
        {7, "00", "07"},
        {1.2, "0.##", "1.2"},
        {1, "0.##", "1"},
        {0.5, "#.##", ".5"},
        {12.3, "0 m", "12 m"},
        {42, "Alt 00000 ft", "Alt 00042 ft"},
        {3.14159, "F2", "3.14"},
        {2.5, "F0", "3"},
        {1.0 / 3.0, "F", "0.33"},
        {-1.005, "F2", "-1.01"},
        {1e9, "0", "1000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.format), c.expected) << c.value << " " << c.format;
}

TEST(Format, FloatsRoundTheirOwnShortestText) {
    EXPECT_EQ(FormatNumber(12.45f, "0.0"), "12.5"); // 12.45f is 12.4499998 in binary
    EXPECT_EQ(FormatNumber(0.3f + 0.6f, "0.00"), "0.90");
    EXPECT_EQ(FormatNumber(3280.84f, "00000"), "03281");
    EXPECT_EQ(FormatNumber(-0.0f, "0.0"), "0.0");
    EXPECT_EQ(FormatNumber(42, "000"), "042");
    EXPECT_EQ(FormatNumber(-3, "00"), "-03");
    EXPECT_EQ(FormatNumber(7u, ""), "7");
    EXPECT_EQ(FormatFixed(2.345, 2), "2.35");
    EXPECT_EQ(FormatFixed(2.0f, 1), "2.0");
    // A negative count of decimals acts as zero.
    EXPECT_EQ(FormatFixed(2.0f, -1), "2");
}

TEST(Format, General) {
    struct Case {
        float value;
        const char* expected;
    };
    // Seven significant digits is the limit for floats: 1234567 stays plain, while 12345678 is
    // rounded and moves to an exponent.
    const Case cases[] = {
        {0.5f, "0.5"},
        {3.0f, "3"},
        {1.25f, "1.25"},
        {0.1f, "0.1"},
        {0.3f + 0.6f, "0.9"},
        {-12.75f, "-12.75"},
        {1234567.0f, "1234567"},
        {-0.0f, "0"},
        {1e-5f, "1E-05"},
        {12345678.0f, "1.234568E+07"},
        {343.0f / 3.0f, "114.3333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value), c.expected) << c.value;
        EXPECT_EQ(FormatNumber(c.value, ""), c.expected) << c.value;
        EXPECT_EQ(FormatNumber(c.value, "G"), c.expected) << c.value;
    }
    EXPECT_EQ(FormatGeneral(0.1), "0.1");
    EXPECT_EQ(FormatGeneral(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FormatNumber(1.0 / 3.0, "G3"), "0.333");
    EXPECT_EQ(FormatGeneral(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(FormatGeneral(-std::numeric_limits<float>::infinity()), "-Infinity");
    // Infinity ignores the digit pattern, so no padding applies.
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), "000"), "Infinity");
}

TEST(Format, VectorsAndPlainText) {
    // Components are rounded one by one: -0.04 loses its sign and 2.25 becomes 2.3.
    EXPECT_EQ(FormatVector({1.0f, -0.04f, 2.25f}, "0.0"), "(1.0, 0.0, 2.3)");
    EXPECT_EQ(FormatVector({0.5f, 3.0f, -1.0f}, ""), "(0.5, 3, -1)");
    EXPECT_EQ(FormatNumber(5.0, "STALL"), "STALL"); // no placeholder: the text itself
}

} // namespace
} // namespace vel
