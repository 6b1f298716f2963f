// What a test's own compositor shows, taken as another client does: with grim
// (wlr-screencopy) under sway, of the whole layout or a part of it, at the outputs'
// scale; with weston's screenshooter (weston started with --debug) under weston.
// Test thread only.
#pragma once

#include "tests/support/image_files.h"
#include "tests/support/wayland_compositor.h"
#include "tests/support/window_inspection.h"

#include <optional>
#include <string>

namespace orvane::test {

// The part in layout coordinates (the whole layout when nullopt); each logical
// pixel is scale by scale pixels of the picture on an output of that scale. Nullopt,
// with why in error when given, when grim failed.
std::optional<Picture> grab_sway(const WaylandCompositor& sway, const std::optional<Geometry>& part = std::nullopt,
                                 std::string* error = nullptr);
std::optional<Picture> grab_weston(const WaylandCompositor& weston, std::string* error = nullptr);

}  // namespace orvane::test
