// What the text layer draws: opaque glyph cells in the current colours, pixel
// values cut to the stored depth, the changed-row flags of a step, and screens whose
// size is not a whole number of cells.
#include <gtest/gtest.h>

#include "screen/glyph_table.h"
#include "screen/screen.h"
#include "tests/support/text_screen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::screen;
using namespace orvane::test;

namespace {

constexpr std::uint32_t white = 0xFFFFFFFF;

class TextDrawing : public TextScreen {
protected:
    // Whether cell (row, column) shows the glyph of code in the two colours.
    ::testing::AssertionResult cell_shows(int row, int column, std::uint8_t code, std::uint32_t fg, std::uint32_t bg) {
        const Glyph& glyph = glyph_for(code);
        for (int r = 0; r < 8; ++r) {
            for (int bit = 0; bit < 8; ++bit) {
                const int x = 8 * (column - 1) + bit, y = 8 * (row - 1) + r;
                const std::uint32_t want = (glyph[static_cast<std::size_t>(r)] >> bit & 1) ? fg : bg;
                if (pixel(x, y) != want) {
                    return ::testing::AssertionFailure() << "code " << int{code} << " pixel " << x << "," << y << " is "
                                                         << std::hex << pixel(x, y) << ", want " << want;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<int> flagged_rows() {
        std::vector<int> rows;
        for (std::size_t y = 0; y < screen().changed_rows.size(); ++y) {
            if (screen().changed_rows[y] != 0) rows.push_back(static_cast<int>(y));
        }
        return rows;
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST_F(TextDrawing, CellIsOpaqueWithBitZeroOnTheLeft) {
    open(320, 64, 24);
    print_text("\xDB", false);  // full block
    ASSERT_EQ(move_cursor(1, 1), 0);
    print_text("A", false);
    const std::array<const char*, 8> a = {"..##....", ".####...", "##..##..", "##..##..",
                                          "######..", "##..##..", "##..##..", "........"};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixel(x, y), a[y][x] == '#' ? white : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(pixel(8, 0), 0u);
}

TEST_F(TextDrawing, BytesAbove127DrawTheirGlyphs) {
    open(320, 64, 24);
    std::string high;
    for (int code = 128; code < 256; ++code) high += static_cast<char>(code);
    print_text(high, false);
    for (int i = 0; i < 128; ++i) {
        EXPECT_TRUE(cell_shows(1 + i / 40, 1 + i % 40, static_cast<std::uint8_t>(128 + i), white, 0));
    }
}

TEST_F(TextDrawing, ColoursApplyToLaterCellsAndToScrolledInRows) {
    open(320, 64, 24);
    set_colours(-1, 0x102030);
    print_text("X", false);
    set_colours(-1, -1);
    EXPECT_EQ(screen().text.foreground, white);
    EXPECT_EQ(screen().text.background, 0x102030u);
    set_colours(0x00FF00, -1);
    print_text("Y", false);
    EXPECT_TRUE(cell_shows(1, 1, 'X', white, 0x102030));
    EXPECT_TRUE(cell_shows(1, 2, 'Y', 0x00FF00, 0x102030));

    set_colours(-1, 0x0000C0);
    ASSERT_EQ(move_cursor(8, 1), 0);
    print_text("", true);  // scrolls one row
    EXPECT_TRUE(cell_shows(7, 1, ' ', 0, 0));
    for (int x = 0; x < 320; ++x) EXPECT_EQ(pixel(x, 60), 0x0000C0u) << x;
}

struct DepthCase {
    int depth;
    std::int32_t foreground, background;  // -1 keeps the opening colour
    std::uint32_t want_foreground, want_background;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << "depth " << c.depth; }

class DepthDrawing : public TextDrawing, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthDrawing, StoresColoursCutToThePixelWidth) {
    const DepthCase& c = GetParam();
    open(320, 64, c.depth);
    set_colours(c.foreground, c.background);
    print_text("\x01", false);
    EXPECT_TRUE(cell_shows(1, 1, 1, c.want_foreground, c.want_background));
    // The next cell's first pixel is untouched: no pixel is wider than the depth.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pixel(8, y), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthDrawing,
                         ::testing::Values(DepthCase{8, -1, -1, 15, 0}, DepthCase{8, 0x1234AB, 0xCD, 0xAB, 0xCD},
                                           DepthCase{15, 0x1234AB, 0x56CDEF, 0x34AB, 0xCDEF},
                                           DepthCase{16, -1, -1, 0xFFFF, 0},
                                           DepthCase{32, 0x12345678, 0x7F000001, 0x12345678, 0x7F000001}),
                         [](const ::testing::TestParamInfo<DepthCase>& param_info) {
                             return "Depth" + std::to_string(param_info.param.depth) +
                                    (param_info.param.foreground < 0 ? "Opening" : "Set");
                         });

TEST_F(TextDrawing, StepFlagsOnlyTheRowsItChanged) {
    open(320, 64, 24);
    ASSERT_EQ(move_cursor(2, 3), 0);
    print_text("A", false);
    EXPECT_EQ(flagged_rows(), range(8, 16));

    clear_flags();
    print_text("", true);  // the newline pair draws nothing
    move_cursor(5, 1);
    set_colours(0x00FF00, 0x0000FF);
    print_text("", false);
    EXPECT_EQ(flagged_rows(), std::vector<int>{});

    print_text("\t", false);
    EXPECT_EQ(flagged_rows(), range(32, 40));

    clear_flags();
    ASSERT_EQ(move_cursor(8, 1), 0);
    print_text("", true);
    EXPECT_EQ(flagged_rows(), range(0, 64));
}

struct OddSize {
    int width, height, depth;
};

void PrintTo(const OddSize& c, std::ostream* os) { *os << c.width << "x" << c.height << " at depth " << c.depth; }

class OddSizes : public TextDrawing, public ::testing::WithParamInterface<OddSize> {};

// Every operation with arguments in and out of range, on screens that are not a
// whole number of cells. ASan reports any write outside the framebuffer; the
// pixel rows below the last whole cell row must stay as they were.
TEST_P(OddSizes, NeverWriteOutsideTheGrid) {
    const OddSize& s = GetParam();
    open(s.width, s.height, s.depth);
    const int columns = s.width / 8, rows = s.height / 8;
    const bool no_cells = columns == 0 || rows == 0;

    std::string every_byte;
    for (int code = 0; code < 256; ++code) {
        if (code != 7) every_byte += static_cast<char>(code);
    }
    set_colours(0x7ABCDEF0, 0x12345678);
    for (const int r : {INT_MIN, -1, 0, 1, rows, rows + 1, 9, INT_MAX}) {
        for (const int k : {INT_MIN, -1, 0, 1, columns, columns + 1, 41, INT_MAX}) {
            const bool ok = (r == 0 || (r >= 1 && r <= rows)) && (k == 0 || (k >= 1 && k <= columns));
            EXPECT_EQ(move_cursor(r, k), ok ? 0 : 1) << r << "," << k;
            print_text(every_byte, true);
            print_text("\t\b\r\n\n\t", false);
            if (!no_cells) {
                EXPECT_GE(screen().text.cursor_row, 1);
                EXPECT_LE(screen().text.cursor_row, rows);
                EXPECT_GE(screen().text.cursor_column, 1);
                EXPECT_LE(screen().text.cursor_column, columns);
            }
        }
    }
    for (int y = no_cells ? 0 : rows * 8; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) ASSERT_EQ(pixel(x, y), 0u) << x << "," << y;
        if (no_cells) {
            EXPECT_EQ(screen().changed_rows[y], 0) << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddSizes,
                         ::testing::Values(OddSize{1, 1, 32}, OddSize{7, 9, 32}, OddSize{9, 7, 16}, OddSize{8, 8, 8},
                                           OddSize{321, 65, 32}, OddSize{321, 65, 8}, OddSize{17, 23, 16}),
                         [](const ::testing::TestParamInfo<OddSize>& param_info) {
                             const OddSize& s = param_info.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) + "Depth" +
                                    std::to_string(s.depth);
                         });

TEST(NoScreen, OperationsDoNothing) {
    open_screen_record = nullptr;
    EXPECT_EQ(move_cursor(1, 1), 1);
    EXPECT_EQ(move_cursor(0, 0), 1);
    set_colours(0x00FF00, 0);
    print_text("text\a", true);  // no screen: not even the bell waits
}

}  // namespace
