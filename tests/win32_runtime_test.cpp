// The Windows clock and runtime seams, run under Wine: the counter's scale, the
// x87 precision that the access arithmetic needs, and a decimal conversion that
// reads like the Linux one.
#include <gtest/gtest.h>

#include "app/platform.h"

#include <windows.h>

#include <cmath>
#include <limits>

using namespace orvane;

namespace {

TEST(Win32Clock, AdvancesInSecondsAndNeverGoesBack) {
    const double start = read_steady_seconds();
    EXPECT_GT(start, 0.0);
    EXPECT_LT(start, 2147483647.0);
    double last = start;
    for (int i = 0; i < 1000; ++i) {
        const double now = read_steady_seconds();
        ASSERT_GE(now, last);
        last = now;
    }
    Sleep(50);
    // A lower bound only: a wrong scale (counts, or milliseconds) shows at once.
    EXPECT_GE(read_steady_seconds() - start, 0.040);
    EXPECT_LT(read_steady_seconds() - start, 60.0);
}

TEST(Win32Runtime, ExtendedPrecisionWithRoundingToNearest) {
    // Start from double precision and rounding down, as another library might leave
    // the unit, so that the seam has something to change.
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0200u | 0x0400u);
    __asm__ volatile("fldcw %0" : : "m"(word));

    set_extended_precision();

    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -63);
    EXPECT_NE(one + tiny, one) << "the x87 unit still rounds to a 53-bit significand";
    volatile long double three = 3.0L;
    volatile long double third = one / three;
    volatile long double below = -one / three;
    EXPECT_EQ(static_cast<long double>(third), -static_cast<long double>(below)) << "not rounding to nearest";
    volatile double a = 0.1, b = 0.2;
    EXPECT_EQ(a + b, 0.30000000000000004);
}

struct DecimalCase {
    const char* text;
    double value;
};

class Win32Decimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(Win32Decimal, ReadsLikeTheCLocale) {
    const DecimalCase& c = GetParam();
    const double value = c_locale_decimal(c.text);
    if (std::isinf(c.value)) {
        EXPECT_TRUE(std::isinf(value)) << value;
    } else {
        EXPECT_DOUBLE_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Win32Decimal,
                         ::testing::Values(DecimalCase{"30", 30}, DecimalCase{"  1.5", 1.5},
                                           DecimalCase{"-7 seconds", -7}, DecimalCase{"1e2", 100},
                                           DecimalCase{"1,5", 1}, DecimalCase{"abc", 0}, DecimalCase{"0x10", 16},
                                           DecimalCase{"1e400", std::numeric_limits<double>::infinity()},
                                           DecimalCase{"inf", std::numeric_limits<double>::infinity()},
                                           DecimalCase{".25", 0.25}));

}  // namespace
