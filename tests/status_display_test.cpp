// What the application shows, read back from the pixels the text layer writes into
// a 320 by 64 screen of 24-bit colour opened without a window.
#include "app/app_state.h"
#include "app/drive_state.h"
#include "app/status_display.h"
#include "screen/glyph_table.h"
#include "tests/support/text_screen.h"

#include <cstdint>
#include <ctime>
#include <string>

using namespace orvane::screen;
using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int cell = 8;
constexpr int grid_rows = 8;
constexpr int grid_columns = 40;

// A moment of 1 January 2026 at hour:minute, local time.
std::time_t local_time(int hour, int minute) {
    std::tm at{};
    at.tm_year = 126;
    at.tm_mday = 1;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_isdst = -1;
    return std::mktime(&at);
}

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

// Rows 7 and 8: the folder, and what keeps the accesses from the drive, each drawn
// over its whole width only when it changes; rows 1 to 5 are left as they were.
TEST_F(StatusDisplay, DriveRowsDrawnWhenTheyChange) {
    app_state = ApplicationState{};
    draw_banner();
    show_access_count(3);
    std::vector<std::uint32_t> top;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) top.push_back(pixel(x, y));

    show_drive_rows("/media/user/USBSTICK/Backups");
    EXPECT_TRUE(line_shows(7, 2, "/media/user/USBSTICK/Backups", 0xFFFFFF));
    EXPECT_TRUE(row_blank(8));
    clear_flags();
    show_drive_rows("/media/user/USBSTICK/Backups");
    for (const auto flag : screen().changed_rows) EXPECT_EQ(flag, 0) << "drawn again with nothing changed";

    app_state.drive_state = DriveState::not_found;
    app_state.drive_state_since = local_time(14, 2);
    show_drive_rows("/media/user/USBSTICK/Backups");
    EXPECT_TRUE(line_shows(8, 2, "Drive not found since 14:02", 0xFFFF55));
    EXPECT_TRUE(line_shows(8, 29, std::string(12, ' '), 0));

    // A longer folder, renamed: only its last components, after "...".
    show_drive_rows("/media/user/USBSTICK/Backups of the whole family/2024");
    EXPECT_TRUE(line_shows(7, 2, ".../Backups of the whole family/2024", 0xFFFFFF));
    app_state.drive_state = DriveState::accessible;
    show_drive_rows("/media/user/USBSTICK/Backups of the whole family/2024");
    EXPECT_TRUE(row_blank(8));
    EXPECT_EQ(screen().text.foreground & 0xFFFFFF, 0xFFFFFFu) << "status lines would not be white";
    std::vector<std::uint32_t> top_after;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) top_after.push_back(pixel(x, y));
    EXPECT_EQ(top_after, top) << "rows 1 to 5 changed";
}

TEST(FolderRowText, FitsInThirtyEightColumns) {
    struct Case {
        const char* path;
        const char* shown;
    };
    // path, shown
    const Case cases[] = {
        {"/media/user/USBSTICK/Backups", "/media/user/USBSTICK/Backups"},
        {"/media/someone/USBSTICK/Backups/Photos", "/media/someone/USBSTICK/Backups/Photos"},  // 38 exactly
        {"/media/someone/USBSTICK/Backups/Photos2", ".../someone/USBSTICK/Backups/Photos2"},
        {"/m/a-single-component-of-forty-two-letters", "...ngle-component-of-forty-two-letters"},
        {"C:\\Users\\someone\\Documents\\USBSTICK\\Backups", "...\\someone\\Documents\\USBSTICK\\Backups"},
        // Code page 437 where it has the character, a question mark where not, and
        // for a control character print_text would act on.
        {"/media/u/Sch\xC3\xBCler/\xD0\x96\n", "/media/u/Sch\x81ler/??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_row_text(c.path), c.shown) << c.path;
        EXPECT_LE(folder_row_text(c.path).size(), 38u);
    }
}

TEST(DriveStateText, SaysSinceWhenWhereItFits) {
    const std::time_t since = local_time(9, 5);
    EXPECT_EQ(drive_state_text(DriveState::accessible, since), "");
    EXPECT_EQ(drive_state_text(DriveState::not_found, since), "Drive not found since 09:05");
    EXPECT_EQ(drive_state_text(DriveState::read_only, since), "Drive is read-only since 09:05");
    EXPECT_EQ(drive_state_text(DriveState::full, since), "Drive is full since 09:05");
    EXPECT_EQ(drive_state_text(DriveState::moved, since), "Folder moved or renamed since 09:05");
    EXPECT_EQ(drive_state_text(DriveState::file_not_written, since), "Files can not be written since 09:05");
    // Too long for the time as well.
    EXPECT_EQ(drive_state_text(DriveState::other_folder, since), "Another folder is at this place");
}

}  // namespace
