// build_screen_record: the depth table, the pages, the row table, the text grid and
// the opening text state, and the sizes it refuses; the band of flagged rows.
#include <gtest/gtest.h>

#include "screen/screen_record.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <vector>

using namespace orvane::screen;

namespace {

struct DepthCase {
    int depth;
    int stored_depth;
    int bytes_per_pixel;
    std::uint32_t mask;
    std::uint32_t default_foreground;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << "depth " << c.depth; }

class DepthTable : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthTable, GivesStoredDepthMaskAndOpeningState) {
    const DepthCase& c = GetParam();
    const auto screen = build_screen_record(320, 64, c.depth, 0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->requested_depth, c.depth);
    EXPECT_EQ(screen->stored_depth, c.stored_depth);
    EXPECT_EQ(screen->bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(screen->pitch, 320 * c.bytes_per_pixel);
    EXPECT_EQ(screen->colour_mask, c.mask);
    EXPECT_EQ(screen->default_foreground, c.default_foreground);
    EXPECT_EQ(screen->default_background, 0u);
    EXPECT_EQ(screen->text.foreground, c.default_foreground);
    EXPECT_EQ(screen->text.background, 0u);
    EXPECT_EQ(screen->text.cursor_row, 1);
    EXPECT_EQ(screen->text.cursor_column, 1);
    EXPECT_EQ(screen->text.first_row, 1);
    EXPECT_EQ(screen->text.last_row, 8);
    EXPECT_FALSE(screen->text.scroll_owed);
    EXPECT_EQ(screen->text_columns, 40);
    EXPECT_EQ(screen->text_rows, 8);
}

INSTANTIATE_TEST_SUITE_P(AllDepths, DepthTable,
                         ::testing::Values(DepthCase{8, 8, 1, 0xFF, 15}, DepthCase{15, 16, 2, 0xFFFF, 0xFFFF},
                                           DepthCase{16, 16, 2, 0xFFFF, 0xFFFF},
                                           DepthCase{24, 32, 4, 0xFFFFFFFF, 0xFFFFFFFF},
                                           DepthCase{32, 32, 4, 0xFFFFFFFF, 0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<DepthCase>& param_info) {
                             return "Depth" + std::to_string(param_info.param.depth);
                         });

TEST(ScreenRecord, PagesAreZeroedAndTheRowTableWalksPageZero) {
    for (const auto& [asked, want] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {3, 3}}) {
        const auto screen = build_screen_record(320, 64, 24, asked);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->page_count, want);
        ASSERT_EQ(screen->pages.size(), static_cast<std::size_t>(want));
        for (const auto& page : screen->pages) {
            ASSERT_EQ(page.size(), 64u * 1280u);
            EXPECT_EQ(std::count(page.begin(), page.end(), 0), 64 * 1280);
        }
        EXPECT_EQ(screen->work_page, 0);
        EXPECT_EQ(screen->visible_page, 0);
        ASSERT_EQ(screen->row_table.size(), 64u);
        for (int y = 0; y < 64; ++y) EXPECT_EQ(screen->row_table[y], screen->pages[0].data() + y * 1280);
        ASSERT_EQ(screen->changed_rows.size(), 64u);
        EXPECT_EQ(std::count(screen->changed_rows.begin(), screen->changed_rows.end(), 0), 64);
    }
}

TEST(ScreenRecord, TextGridUsesWholeCellsOnly) {
    struct Size {
        int width, height, columns, rows;
    };
    for (const Size s : {Size{1, 1, 0, 0}, Size{7, 9, 0, 1}, Size{9, 7, 1, 0}, Size{321, 65, 40, 8}}) {
        const auto screen = build_screen_record(s.width, s.height, 32, 1);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->text_columns, s.columns) << s.width << "x" << s.height;
        EXPECT_EQ(screen->text_rows, s.rows) << s.width << "x" << s.height;
        EXPECT_EQ(screen->text.last_row, s.rows);
    }
}

TEST(ScreenRecord, RefusesBadSizesDepthsAndOverflowingBuffers) {
    struct Bad {
        int width, height, depth, pages;
    };
    for (const Bad b : {Bad{0, 64, 24, 1}, Bad{320, 0, 24, 1}, Bad{320, -5, 24, 1}, Bad{-1, 64, 24, 1},
                        Bad{320, 64, 12, 1}, Bad{320, 64, 0, 1}, Bad{320, 64, -24, 1}, Bad{320, 64, 64, 1},
                        Bad{INT_MAX, 1, 32, 1}, Bad{INT_MAX / 4, INT_MAX, 32, 1}, Bad{65536, 65536, 8, 1},
                        Bad{320, 64, 32, INT_MAX}, Bad{INT_MAX, INT_MAX, 8, INT_MAX}}) {
        EXPECT_EQ(build_screen_record(b.width, b.height, b.depth, b.pages), nullptr)
            << b.width << "x" << b.height << " depth " << b.depth << " pages " << b.pages;
    }
    // Wide but sane is still accepted.
    EXPECT_NE(build_screen_record(65536, 2, 32, 2), nullptr);
}

TEST(ScreenRecord, FlagAllRowsFlagsEveryRow) {
    const auto screen = build_screen_record(5, 13, 16, 1);
    ASSERT_NE(screen, nullptr);
    flag_all_rows(*screen);
    EXPECT_EQ(std::count(screen->changed_rows.begin(), screen->changed_rows.end(), 0), 0);
}

// What a back-end presents in one transfer: from the first to the last flagged row,
// the unflagged rows between them included; clearing takes only the band's flags.
TEST(ScreenRecord, FlaggedBandSpansFirstToLastFlaggedRow) {
    const auto screen = build_screen_record(8, 9, 32, 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(flagged_band(*screen).empty());

    screen->changed_rows[8] = 1;
    EXPECT_EQ(flagged_band(*screen).first, 8);
    EXPECT_EQ(flagged_band(*screen).last, 8);
    screen->changed_rows[2] = 1;
    screen->changed_rows[5] = 1;
    const RowBand band = flagged_band(*screen);
    EXPECT_EQ(band.first, 2);
    EXPECT_EQ(band.last, 8);
    EXPECT_EQ(band.count(), 7);

    screen->changed_rows[0] = 1;  // drawn after the band was taken: stays flagged
    clear_row_flags(*screen, band);
    EXPECT_EQ(screen->changed_rows, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(flagged_band(*screen).last, 0);
}

TEST(ScreenRecord, BandDueForWindowFlagsUnsentRowsAndRepaintsAndHoldsAnInactiveFullScreen) {
    const auto screen = build_screen_record(8, 9, 32, 1);
    ASSERT_NE(screen, nullptr);
    screen->active = true;
    screen->unsent = RowBand{3, 4};
    RowBand band = band_due_for_window(*screen);
    EXPECT_EQ(band.first, 3);
    EXPECT_EQ(band.last, 4);
    EXPECT_TRUE(screen->unsent.empty());

    clear_row_flags(*screen, band);
    screen->repaint_wanted = true;
    band = band_due_for_window(*screen);
    EXPECT_EQ(band.count(), 9);
    EXPECT_FALSE(screen->repaint_wanted);

    // Not in front in full screen: nothing goes, and the rows wait flagged.
    clear_row_flags(*screen, band);
    screen->full_screen = true;
    screen->active = false;
    screen->unsent = RowBand{6, 6};
    EXPECT_TRUE(band_due_for_window(*screen).empty());
    EXPECT_EQ(flagged_band(*screen).first, 6);
    EXPECT_EQ(flagged_band(*screen).last, 6);
}

}  // namespace
