// What the application shows, read back from the pixels the text layer writes into
// a 320 by 64 screen of 24-bit colour opened without a window.
#include "app/status_display.h"
#include "screen/glyph_table.h"
#include "tests/support/text_screen.h"

#include <cstdint>
#include <string>

using namespace orvane::screen;
using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int cell = 8;
constexpr int grid_rows = 8;
constexpr int grid_columns = 40;

class StatusDisplay : public TextScreen {
protected:
    void SetUp() override { open(320, 64, 24); }

    // Every pixel of the cell is the character's glyph in the colour on black.
    ::testing::AssertionResult cell_shows(int row, int column, char c, std::uint32_t colour) {
        const Glyph& glyph = glyph_for(static_cast<std::uint8_t>(c));
        for (int y = 0; y < cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                const bool lit = (glyph[static_cast<std::size_t>(y)] >> x) & 1;
                const std::uint32_t want = lit ? colour : 0;
                const std::uint32_t got = pixel((column - 1) * cell + x, (row - 1) * cell + y) & 0xFFFFFF;
                if (got != want)
                    return ::testing::AssertionFailure() << "row " << row << " column " << column << " pixel " << x
                                                         << "," << y << ": " << std::hex << got << " not " << want;
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult line_shows(int row, int column, const std::string& text, std::uint32_t colour) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto result = cell_shows(row, column + static_cast<int>(i), text[i], colour);
            if (!result) return result;
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult row_blank(int row) {
        for (int column = 1; column <= grid_columns; ++column) {
            auto result = cell_shows(row, column, ' ', 0);
            if (!result) return result;
        }
        return ::testing::AssertionSuccess();
    }
};

std::uint32_t held_channel(int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); }

TEST_F(StatusDisplay, BannerInGradedColours) {
    draw_banner();
    EXPECT_TRUE(cell_shows(2, 1, ' ', 0)) << "the banner starts in column 2";
    for (int i = 1; i <= 22; ++i) {
        const std::uint32_t colour =
            held_channel(255 - 12 * i) << 16 | held_channel(153 + 2 * i) << 8 | held_channel(102 + 7 * i);
        EXPECT_TRUE(cell_shows(2, i + 1, banner_text[static_cast<std::size_t>(i - 1)], colour)) << "character " << i;
    }
    // The ends of the gradient, where the channels are held within 0 to 255.
    EXPECT_EQ(banner_colours().front(), 0xF39B6D);
    EXPECT_EQ(banner_colours()[20], 0x03C3F9);
    EXPECT_EQ(banner_colours().back(), 0x00C5FF);
    EXPECT_TRUE(line_shows(2, 24, std::string(17, ' '), 0));
    for (const int row : {1, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(row_blank(row)) << "row " << row;
    EXPECT_EQ(screen().text.foreground & 0xFFFFFF, 0xFFFFFFu) << "status lines would not be white";
}

TEST_F(StatusDisplay, AccessCountLines) {
    draw_banner();
    show_access_count(1);
    EXPECT_TRUE(line_shows(4, 2, "The drive has been accessed:", 0xFFFFFF));
    EXPECT_TRUE(line_shows(5, 2, "1 times.", 0xFFFFFF));
    EXPECT_TRUE(cell_shows(4, 1, ' ', 0));
    EXPECT_TRUE(cell_shows(5, 1, ' ', 0));
    EXPECT_TRUE(line_shows(5, 10, std::string(31, ' '), 0));
    for (const int row : {1, 3, 6, 7, 8}) EXPECT_TRUE(row_blank(row)) << "row " << row;
    EXPECT_EQ(screen().text.cursor_row, 6);
    EXPECT_EQ(screen().text.cursor_column, 1);
}

// The longer line of a count with one more digit covers the shorter one whole.
TEST_F(StatusDisplay, CountGrowsOverOldLine) {
    draw_banner();
    show_access_count(9);
    show_access_count(10);
    EXPECT_TRUE(line_shows(5, 2, "10 times.", 0xFFFFFF));
    EXPECT_TRUE(line_shows(5, 11, std::string(30, ' '), 0));
    show_access_count(-2147483647 - 1);
    EXPECT_TRUE(line_shows(5, 2, "-2147483648 times.", 0xFFFFFF));
}

}  // namespace
