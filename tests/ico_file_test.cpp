// The Windows icon file: it holds the window's own icon, and the committed
// packaging/windows/orvane.ico has not drifted from the design.
#include <gtest/gtest.h>

#include "packaging/windows/ico_file.h"
#include "screen/program_icon.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orvane;

namespace {

std::uint32_t read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}
unsigned read16(const std::string& bytes, std::size_t at) {
    return read32(bytes.substr(at, 2) + std::string(2, '\0'), 0);
}

std::vector<std::uint32_t> design() {
    const auto& icon = program_icon();
    return {icon.begin(), icon.end()};
}

TEST(Win32Icon, FileReadsBackAsTheWindowIcon) {
    const std::string ico = encode_ico(design(), program_icon_side);
    ASSERT_EQ(ico.size(), 6u + 16u + 40u + 32u * 32u * 4u + 32u * 4u);
    EXPECT_EQ(read16(ico, 2), 1u);  // an icon
    EXPECT_EQ(read16(ico, 4), 1u);  // one image
    EXPECT_EQ(static_cast<unsigned char>(ico[6]), 32u);
    EXPECT_EQ(read16(ico, 12), 32u);  // bits per pixel
    EXPECT_EQ(read32(ico, 14), ico.size() - 22);
    ASSERT_EQ(read32(ico, 18), 22u);
    EXPECT_EQ(read32(ico, 22), 40u);
    EXPECT_EQ(read32(ico, 26), 32u);
    EXPECT_EQ(read32(ico, 30), 64u);  // colour and mask rows

    const std::vector<std::uint32_t> pixels = design();
    const std::size_t colours = 22 + 40;
    const std::size_t mask = colours + 32 * 32 * 4;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const std::size_t row = static_cast<std::size_t>(31 - y);  // bottom-up
            const std::uint32_t want = pixels[static_cast<std::size_t>(y * 32 + x)];
            ASSERT_EQ(read32(ico, colours + (row * 32 + static_cast<std::size_t>(x)) * 4), want);
            const auto bits = static_cast<unsigned char>(ico[mask + row * 4 + static_cast<std::size_t>(x) / 8]);
            ASSERT_EQ((bits >> (7 - x % 8) & 1) != 0, (want >> 24) == 0);
        }
    }
}

TEST(Win32Icon, CommittedFileMatchesTheDesign) {
    std::ifstream in(ORVANE_SOURCE_DIR "/packaging/windows/orvane.ico", std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(committed, encode_ico(design(), program_icon_side))
        << "regenerate it: win32_make_ico packaging/windows/orvane.ico";
}

TEST(Win32Icon, RefusesAPictureOfTheWrongSize) {
    EXPECT_EQ(encode_ico(std::vector<std::uint32_t>(10), 32), "");
    EXPECT_EQ(encode_ico({}, 0), "");
}

}  // namespace
