// The PNG encoder and the installed icons: decoded with zlib, an independent
// inflater and CRC, every icon must hold exactly the window icon's pixels.
#include <gtest/gtest.h>

#include "packaging/icon_source.h"
#include "packaging/png_writer.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"

#include <string_view>
#include <zlib.h>

using namespace orvane;
using namespace orvane::test;

namespace {

using packaging::Picture;

std::uint32_t be32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// A strict reader for what encode_png writes: RGBA 8-bit, filter 0 rows.
// Fails the test on any damaged chunk.
Picture decode_png(std::string_view png) {
    Picture picture;
    const std::string_view signature("\x89PNG\r\n\x1A\n", 8);
    EXPECT_EQ(png.substr(0, 8), signature);
    std::string idat;
    std::size_t at = 8;
    bool ended = false;
    while (at + 12 <= png.size() && !ended) {
        const std::uint32_t length = be32(png, at);
        if (at + 12 + length > png.size()) break;
        const std::string_view type = png.substr(at + 4, 4);
        const std::string_view data = png.substr(at + 8, length);
        const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(crc, be32(png, at + 8 + length)) << "chunk " << type;
        if (type == "IHDR") {
            EXPECT_EQ(length, 13U);
            picture.width = static_cast<int>(be32(data, 0));
            picture.height = static_cast<int>(be32(data, 4));
            EXPECT_EQ(data.substr(8), std::string_view("\x08\x06\x00\x00\x00", 5));
        } else if (type == "IDAT") {
            idat.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(ended) << "no IEND chunk";
    EXPECT_EQ(at, png.size()) << "bytes after IEND";

    const std::size_t row = 1 + 4 * static_cast<std::size_t>(picture.width);
    std::string raw(row * static_cast<std::size_t>(picture.height) + 1, '\0');
    uLongf raw_size = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    EXPECT_EQ(raw_size, raw.size() - 1);
    if (raw_size != raw.size() - 1) return {};
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * row;
        EXPECT_EQ(raw[base], '\0') << "filter byte of row " << y;
        for (int x = 0; x < picture.width; ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(raw.data() + base + 1 + 4 * static_cast<std::size_t>(x));
            picture.argb.push_back(static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
                                   static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
        }
    }
    return picture;
}

std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PngWriter, ChecksumsMatchTheirKnownValues) {
    const std::string_view check = "123456789";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
    EXPECT_EQ(packaging::crc32(bytes), 0xCBF43926U);
    EXPECT_EQ(packaging::adler32(bytes), 0x091E01DEU);
    EXPECT_EQ(packaging::adler32({}), 1U);
    // Sums that pass the modulus many times over.
    const std::vector<std::uint8_t> ff(100'000, 0xFF);
    EXPECT_EQ(packaging::adler32(ff),
              static_cast<std::uint32_t>(::adler32(1L, ff.data(), static_cast<uInt>(ff.size()))));
    EXPECT_EQ(packaging::crc32(ff), static_cast<std::uint32_t>(::crc32(0L, ff.data(), static_cast<uInt>(ff.size()))));
}

TEST(PngWriter, PicturesRoundTripThroughZlib) {
    // Columns: width, height. 1x1 is the smallest; 200x100 needs two stored
    // blocks (80,100 raw bytes > 65,535); 4x20000 six blocks whose edges fall inside rows.
    const struct { int width, height; } sizes[] = {{1, 1}, {3, 2}, {200, 100}, {4, 20'000}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Picture in{size.width, size.height, {}};
        for (int i = 0; i < size.width * size.height; ++i)
            in.argb.push_back(static_cast<std::uint32_t>(i) * 2654435761U);  // every channel differs
        const Picture out = decode_png(as_string(packaging::encode_png(in)));
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.argb, in.argb);
    }
}

TEST(PngWriter, RefusesPicturesWhosePixelsDoNotMatchTheirSize) {
    EXPECT_TRUE(packaging::encode_png(Picture{2, 2, {1, 2, 3}}).empty());
    EXPECT_TRUE(packaging::encode_png(Picture{0, 0, {}}).empty());
    EXPECT_TRUE(packaging::encode_png(Picture{-1, -1, {1}}).empty());
    EXPECT_TRUE(packaging::scale_nearest(Picture{2, 2, {1}}, 2).argb.empty());
}

TEST(PngWriter, ScalingMakesBlocksOfEachPixel) {
    const Picture big = packaging::scale_nearest(Picture{2, 1, {0xFF000001, 0xFF000002}}, 3);
    ASSERT_EQ(big.width, 6);
    ASSERT_EQ(big.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(big.argb[static_cast<std::size_t>(y * 6 + x)], x < 3 ? 0xFF000001U : 0xFF000002U);
}

TEST(InstalledIcons, HoldTheWindowIconScaledToTheirSize) {
    InstalledTree tree;
    ASSERT_TRUE(tree.ok()) << tree.log();
    const Picture icon = packaging::program_icon_picture();
    ASSERT_EQ(icon.width, packaging::icon_side);
    ASSERT_EQ(icon.height, packaging::icon_side);
    for (int size : {32, 64, 128}) {
        SCOPED_TRACE(size);
        const fs::path file = tree.prefix() / "share/icons/hicolor" /
                              (std::to_string(size) + "x" + std::to_string(size)) / "apps/orvane.png";
        const Picture installed = decode_png(read_file(file));
        EXPECT_EQ(installed.width, size);
        EXPECT_EQ(installed.height, size);
        EXPECT_EQ(installed.argb, packaging::scale_nearest(icon, size / packaging::icon_side).argb);
    }
}

}  // namespace
