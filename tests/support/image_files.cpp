#include "tests/support/image_files.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <zlib.h>

namespace orvane::test {

namespace {

std::uint32_t be32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// The next number of a PPM header, skipping white space and comments.
bool header_number(std::string_view bytes, std::size_t& at, int& number) {
    for (;;) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n') ++at;
            continue;
        }
        break;
    }
    const std::size_t start = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at == start || at - start > 9) return false;
    number = std::atoi(std::string(bytes.substr(start, at - start)).c_str());
    return true;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

std::vector<std::uint32_t> Picture::region(int x, int y, int w, int h) const {
    std::vector<std::uint32_t> part;
    for (int row = y; row < y + h && row < height; ++row)
        for (int column = x; column < x + w && column < width; ++column)
            if (row >= 0 && column >= 0) part.push_back(at(column, row));
    return part;
}

std::optional<Picture::Place> Picture::find(const Picture& part) const {
    for (int y = 0; y + part.height <= height; ++y)
        for (int x = 0; x + part.width <= width; ++x) {
            bool same = true;
            for (int row = 0; row < part.height && same; ++row)
                for (int column = 0; column < part.width && same; ++column)
                    same = at(x + column, y + row) == part.at(column, row);
            if (same) return Place{x, y};
        }
    return std::nullopt;
}

std::optional<Picture> read_ppm(std::string_view bytes) {
    if (bytes.substr(0, 2) != "P6") return std::nullopt;
    std::size_t at = 2;
    Picture picture;
    int maximum = 0;
    if (!header_number(bytes, at, picture.width) || !header_number(bytes, at, picture.height) ||
        !header_number(bytes, at, maximum) || maximum != 255 || at >= bytes.size())
        return std::nullopt;
    ++at;  // the one white-space byte before the samples
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (bytes.size() - at < count * 3) return std::nullopt;
    picture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * 3);
        picture.pixels[i] = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
    return picture;
}

std::optional<Picture> read_png(std::string_view bytes) {
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8)) return std::nullopt;
    Picture picture;
    int channels = 0;
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(bytes, at);
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view data = bytes.substr(at + 8, length);
        if (type == "IHDR" && length >= 13) {
            picture.width = static_cast<int>(be32(data, 0));
            picture.height = static_cast<int>(be32(data, 4));
            const int depth = static_cast<unsigned char>(data[8]);
            const int colour = static_cast<unsigned char>(data[9]);
            const int interlace = static_cast<unsigned char>(data[12]);
            if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return std::nullopt;
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            compressed.append(data);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (channels == 0 || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    const std::size_t stride = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels);
    std::string raw((stride + 1) * static_cast<std::size_t>(picture.height), '\0');
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        raw_size != raw.size())
        return std::nullopt;
    // Each row: a filter byte, then the row's bytes told against the row above.
    std::vector<unsigned char> row(stride);
    std::vector<unsigned char> above(stride, 0);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const auto* line =
            reinterpret_cast<const unsigned char*>(raw.data()) + static_cast<std::size_t>(y) * (stride + 1);
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            const int left = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int up = above[i];
            const int corner = i >= static_cast<std::size_t>(channels) ? above[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            case 3: predicted = (left + up) / 2; break;
            case 4: predicted = paeth(left, up, corner); break;
            default: return std::nullopt;
            }
            row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
        }
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = &row[static_cast<std::size_t>(x * channels)];
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] =
                static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        }
        above.swap(row);
    }
    return picture;
}

}  // namespace orvane::test
