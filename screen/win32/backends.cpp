// The Windows build's back-ends, in the order open_screen tries them: GDI alone.
#include "screen/screen_backend.h"
#include "screen/win32/backend.h"

namespace orvane::screen {

const ScreenBackend* const* screen_backends() {
    static const ScreenBackend* const list[] = {&win32_gdi_backend, nullptr};
    return list;
}

}  // namespace orvane::screen
