// The runtime and clock behind app/platform.h: the floating-point setting that the access
// arithmetic needs, whatever state another library left the unit in, and a clock
// that counts seconds.
#include <gtest/gtest.h>

#include "app/platform.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <thread>

using namespace orvane;

namespace {

TEST(Runtime, ExtendedPrecisionWithRoundingToNearest) {
#if defined(__i386__) || defined(__x86_64__)
    // Leave the x87 unit at double precision and rounding down, so there is
    // something to put right.
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0200u | 0x0400u);
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
    std::fesetround(FE_DOWNWARD);

    set_extended_precision();

    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -63);
    EXPECT_NE(one + tiny, one) << "long double arithmetic lost its 64-bit significand";
    volatile long double three = 3.0L;
    EXPECT_EQ(one / three, -(-one / three)) << "x87 not rounding to nearest";
    volatile double a = 0.1, b = 0.2;
    EXPECT_EQ(a + b, 0.30000000000000004) << "SSE not rounding to nearest";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(SteadyClock, CountsSecondsForward) {
    const double start = read_steady_seconds();
    EXPECT_GT(start, 0.0);
    EXPECT_LT(start, 2147483647.0) << "access targets would not fit 32 bits";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double later = read_steady_seconds();
    // Bounds wide enough for a loaded machine; a wrong unit is off by 1000.
    EXPECT_GE(later - start, 0.045);
    EXPECT_LT(later - start, 30.0);
}

}  // namespace
