// Encodes a picture as a PNG file: 8-bit RGBA, the image data in stored
// (uncompressed) deflate blocks, so no compression library is needed.
// Used at build time only, by the icon generator; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::packaging {

// A picture row by row from the top, each pixel 0xAARRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

// Each source pixel becomes a factor-by-factor block.
Picture scale_nearest(const Picture& source, int factor);

// Empty when the picture is empty or its pixel count does not match its size.
std::vector<std::uint8_t> encode_png(const Picture& picture);

}  // namespace orvane::packaging
