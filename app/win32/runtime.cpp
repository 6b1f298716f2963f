// The C runtime's floating-point setting and decimal conversion on Windows.
#include "app/platform.h"

#include <cfenv>
#include <cstdlib>

namespace orvane {

void set_extended_precision() {
    // x87 control word: precision control (bits 8 and 9) to 64-bit significand,
    // rounding control (bits 10 and 11) to nearest. The runtime's _controlfp can
    // not set the precision on x86-64, so the word is written directly.
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0300u);
    __asm__ volatile("fldcw %0" : : "m"(word));
    std::fesetround(FE_TONEAREST);
}

double c_locale_decimal(const char* text) {
    // MinGW-w64's own strtod (not the system runtime's), so that hexadecimal,
    // infinities and the exponent read as on Linux. The Windows program never calls
    // setlocale, so the decimal point is the "C" locale's.
    return __mingw_strtod(text, nullptr);
}

}  // namespace orvane
