// The picture that the X11 back-end draws for a program run: the built program on
// a private Xvfb with an hour between accesses, so that the picture holds still at
// the first access's count, for tests that hold another back-end's picture against
// it. Test thread only.
#pragma once

#include "tests/support/image_files.h"

#include <optional>
#include <string>

namespace orvane::test {

struct ReferencePicture {
    Picture picture;  // the 320 by 64 window
    long count = 0;   // the count it shows
};

// Nullopt, with why in error, when the server or the program did not come up.
std::optional<ReferencePicture> x11_reference_picture(const std::string& program, std::string& error);

}  // namespace orvane::test
