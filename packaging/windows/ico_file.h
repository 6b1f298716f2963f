// The Windows icon file (.ico) of the program's icon: one 32 by 32 image at 32 bits
// per pixel with its alpha channel and the AND mask that older systems read.
// Build time only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// pixels: side * side words 0xAARRGGBB, rows from top to bottom. The result is the
// file's bytes.
std::string encode_ico(const std::vector<std::uint32_t>& pixels, int side);
