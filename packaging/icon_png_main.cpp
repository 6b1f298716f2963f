// Build-time tool: writes the program's icon as a PNG of a given size.
// Usage: orvane_icon_png SIZE OUT.png   (SIZE a multiple of 32)
#include "packaging/icon_source.h"
#include "packaging/png_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

int main(int argc, char** argv) {
    using namespace orvane::packaging;
    int size = 0;
    if (argc == 3) {
        const std::string_view s = argv[1];
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), size);
        if (ec != std::errc{} || end != s.data() + s.size()) size = 0;
    }
    if (size < icon_side || size % icon_side != 0) {
        std::fprintf(stderr, "orvane: usage: orvane_icon_png SIZE OUT.png (SIZE a multiple of %d)\n", icon_side);
        return 2;
    }

    const std::vector<std::uint8_t> png = encode_png(scale_nearest(program_icon_picture(), size / icon_side));
    if (png.empty()) {
        std::fprintf(stderr, "orvane: the program icon has no usable pixels\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "orvane: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "orvane: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
