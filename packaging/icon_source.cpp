#include "packaging/icon_source.h"

#include "screen/program_icon.h"

using namespace orvane;

namespace orvane::packaging {

static_assert(program_icon_side == icon_side, "the installed icons are whole multiples of the window icon");

Picture program_icon_picture() {
    const auto& pixels = program_icon();
    return Picture{program_icon_side, program_icon_side, {pixels.begin(), pixels.end()}};
}

}  // namespace orvane::packaging
