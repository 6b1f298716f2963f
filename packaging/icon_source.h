// The window's 32 by 32 icon as a picture for the icon generator, so that the
// desktop's icons and the window's icon come from the same pixels.
// Build time only; any thread.
#pragma once

#include "packaging/png_writer.h"

namespace orvane::packaging {

inline constexpr int icon_side = 32;  // the window icon's side

Picture program_icon_picture();

}  // namespace orvane::packaging
