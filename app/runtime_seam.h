// The application's calls into the C runtime that differ between platforms: the
// floating-point setting of the calling thread and the locale-independent decimal
// conversion. Application thread only.
#pragma once

// Sets the calling thread's floating-point arithmetic to extended precision (a
// 64-bit significand for the x87 unit that long double uses) and to rounding to
// nearest, ties to even (for the x87 unit and SSE alike).
void set_extended_precision();

// The decimal conversion of the "C" locale, whatever locale the user has: skips
// leading white space, takes a sign, digits, a decimal point, fraction digits and an
// exponent, and stops at the first byte that does not continue the number. Text that
// does not begin with a number gives 0; a value too large gives an infinity.
double c_locale_decimal(const char* text);
