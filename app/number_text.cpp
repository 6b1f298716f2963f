#include "app/number_text.h"

#include "app/platform.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace orvane {

namespace {

int radix_of(char letter) {
    switch (letter) {
    case 'B':
    case 'b': return 2;
    case 'O':
    case 'o': return 8;
    case 'H':
    case 'h': return 16;
    default: return 0;
    }
}

// Every byte after a radix prefix counts as a digit; none ends the number. A byte's
// value comes from its code, so that the digits of the radix get their proper value
// and any other byte still gives a well-defined (if meaningless) result.
std::int32_t digit_value(char digit, int radix) {
    const int byte = static_cast<signed char>(digit);
    int value = byte - 48;
    if (radix == 16 && value > 9) {
        value = byte - 55;
        if (value > 16) value -= 32;
    }
    return value;
}

double radix_number(std::string_view digits, int radix) {
    std::uint32_t value = 0;
    for (const char digit : digits)
        value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit_value(digit, radix));
    return static_cast<std::int32_t>(value);
}

}  // namespace

double text_to_number(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    text.remove_prefix(start);
    if (text.empty()) return 0.0;
    if (text.size() >= 2 && text[0] == '&') {
        if (const int radix = radix_of(text[1]); radix != 0) return radix_number(text.substr(2), radix);
    }
    return c_locale_decimal(std::string(text).c_str());
}

std::int32_t round_to_int32(long double x) {
    if (!std::isfinite(x)) return int32_out_of_range;
    // Done by hand rather than with the current rounding mode, so that the result
    // never depends on how the thread's floating-point unit happens to be set.
    // Below 2^63 in magnitude x - floor(x) is exact in long double.
    if (std::fabs(x) > 4294967296.0L) return int32_out_of_range;
    long double whole = std::floor(x);
    const long double fraction = x - whole;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0.0L)) whole += 1.0L;
    if (whole < -2147483648.0L || whole > 2147483647.0L) return int32_out_of_range;
    return static_cast<std::int32_t>(whole);
}

}  // namespace orvane
