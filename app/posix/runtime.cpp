#include "app/platform.h"

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace orvane {

void set_extended_precision() {
#if defined(__i386__) || defined(__x86_64__)
    fpu_control_t word;
    _FPU_GETCW(word);
    word = static_cast<fpu_control_t>((word & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
    _FPU_SETCW(word);
#endif
    std::fesetround(FE_TONEAREST);
}

double c_locale_decimal(const char* text) {
    // newlocale for "C" never needs a file, so it fails only for want of memory;
    // the object is kept for the whole run.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr)) return 0.0;
    return strtod_l(text, nullptr, c_locale);
}

}  // namespace orvane
