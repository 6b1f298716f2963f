#include "app/random_source.h"

#include "app/number_text.h"

#include <cmath>
#include <cstdint>

namespace orvane {

namespace {

// The classic linear congruential generator of the C runtimes, whose 15-bit results
// are bits 16 to 30 of the state. Unsigned, so the multiplication wraps by design.
std::uint32_t generator_state = 1;

}  // namespace

int random_value() {
    generator_state = generator_state * 214013u + 2531011u;
    return static_cast<int>((generator_state >> 16) & 0x7FFFu);
}

void seed_random(double seed) {
    const double whole = std::trunc(seed);
    // Converting a double outside the int32 range is undefined, hence the check.
    const std::int32_t seed32 =
        (whole >= -2147483648.0 && whole <= 2147483647.0) ? static_cast<std::int32_t>(whole) : int32_out_of_range;
    generator_state = static_cast<std::uint32_t>(seed32);
    random_value();
}

}  // namespace orvane
