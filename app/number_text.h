// Conversions between text and numbers shared by the settings file, the access
// cycle and the banner: the settings file's number syntax and the rounding to a
// signed 32-bit integer. Application thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace orvane {

// What round_to_int32 gives for a value it can not represent.
inline constexpr std::int32_t int32_out_of_range = std::numeric_limits<std::int32_t>::min();

// Leading spaces are skipped; "&B", "&O" or "&H" (either case) start a number in
// radix 2, 8 or 16 whose 32 bits wrap and are read as signed; anything else is a
// decimal number in the "C" locale's form. Empty text, or text that does not begin
// with a number, gives 0.
double text_to_number(std::string_view text);

// Rounds to the nearest integer, ties to even, whatever the floating-point rounding
// mode. Outside the signed 32-bit range, infinite or not a number: int32_out_of_range.
std::int32_t round_to_int32(long double x);

}  // namespace orvane
