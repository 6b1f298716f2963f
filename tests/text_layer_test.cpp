// The text layer's cursor rules, read back from the text state and the pixels:
// cursor moves, and printing with wrap, tabs, scroll and the owed scroll.
#include <gtest/gtest.h>

#include "screen/glyph_table.h"
#include "screen/screen.h"
#include "tests/support/text_screen.h"

#include <climits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace orvane::screen;
using namespace orvane::test;

namespace {

using namespace std::string_literals;

// ---- move_cursor ------------------------------------------------------------

struct MoveCase {
    int row, column;
    int status;
    int want_row, want_column;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << "(" << c.row << ", " << c.column << ")"; }

class MoveCursor : public TextScreen, public ::testing::WithParamInterface<MoveCase> {};

// Starts from the owed scroll at row 8, column 40, so that each case also shows
// whether the owed scroll was given up.
TEST_P(MoveCursor, ChecksBothCoordinatesBeforeChangingAnything) {
    const MoveCase& c = GetParam();
    open(320, 64, 24);
    ASSERT_EQ(move_cursor(8, 40), 0);
    print_text("A", false);
    ASSERT_TRUE(screen().text.scroll_owed);

    EXPECT_EQ(move_cursor(c.row, c.column), c.status);
    EXPECT_EQ(screen().text.cursor_row, c.want_row);
    EXPECT_EQ(screen().text.cursor_column, c.want_column);
    EXPECT_EQ(screen().text.scroll_owed, c.status != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveCursor,
                         ::testing::Values(MoveCase{8, 40, 0, 8, 40}, MoveCase{1, 1, 0, 1, 1}, MoveCase{0, 5, 0, 8, 5},
                                           MoveCase{3, 0, 0, 3, 40}, MoveCase{0, 0, 0, 8, 40}, MoveCase{9, 1, 1, 8, 40},
                                           MoveCase{1, 41, 1, 8, 40}, MoveCase{-1, 1, 1, 8, 40},
                                           MoveCase{1, -1, 1, 8, 40}, MoveCase{3, 41, 1, 8, 40},
                                           MoveCase{9, 5, 1, 8, 40}, MoveCase{INT_MIN, 0, 1, 8, 40},
                                           MoveCase{0, INT_MAX, 1, 8, 40}),
                         [](const ::testing::TestParamInfo<MoveCase>& param_info) {
                             const auto number = [](int n) {
                                 return n < 0 ? "minus" + std::to_string(-static_cast<long long>(n))
                                              : std::to_string(n);
                             };
                             return "Row" + number(param_info.param.row) + "Column" + number(param_info.param.column);
                         });

// ---- print_text: cursor, wrap, scroll ------------------------------------------

struct Action {
    enum Kind { move, print } kind;
    int row = 0, column = 0;
    std::string text;
    bool newline = false;
};
Action move_to(int row, int column) { return {Action::move, row, column, {}, false}; }
Action print(std::string text, bool newline = false) { return {Action::print, 0, 0, std::move(text), newline}; }

struct PrintCase {
    const char* name;
    std::vector<Action> actions;
    int want_row, want_column;
    bool want_owed;
    int want_scroll;                              // rows the picture moved up in all
    std::vector<std::pair<int, int>> want_cells;  // cells holding drawn text at the end
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

// Every pixel row starts out holding its own marker colour, and text is drawn
// with foreground = background, so a drawn cell is one solid colour. At the end a
// pixel either shows the marker of the row that scrolled into its place, or was
// drawn (or cleared) by the step; which cells those are is the case's answer.
class PrintText : public TextScreen, public ::testing::WithParamInterface<PrintCase> {
protected:
    static constexpr std::uint32_t ink = 0x123456;
    static std::uint32_t marker(int y) { return 0xAB0000u + static_cast<std::uint32_t>(y); }
};

TEST_P(PrintText, MovesTheCursorAndScrollsAsTheRulesSay) {
    const PrintCase& c = GetParam();
    open(320, 64, 24);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 320; ++x) set_pixel(x, y, marker(y));
    }
    set_colours(ink, ink);
    for (const Action& a : c.actions) {
        if (a.kind == Action::move) {
            ASSERT_EQ(move_cursor(a.row, a.column), 0);
        } else {
            print_text(a.text, a.newline);
        }
    }
    EXPECT_EQ(screen().text.cursor_row, c.want_row);
    EXPECT_EQ(screen().text.cursor_column, c.want_column);
    EXPECT_EQ(screen().text.scroll_owed, c.want_owed);

    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 40; ++column) {
            bool inked = row > 8 - c.want_scroll;
            for (const auto& [r, k] : c.want_cells) inked |= r == row && k == column;
            for (int y = 8 * (row - 1); y < 8 * row; ++y) {
                const std::uint32_t want = inked ? ink : marker(y + 8 * c.want_scroll);
                for (int x = 8 * (column - 1); x < 8 * column; ++x) {
                    ASSERT_EQ(pixel(x, y), want) << "cell " << row << "," << column << " pixel " << x << "," << y;
                }
            }
        }
    }
}

std::vector<std::pair<int, int>> row_cells(int row, int from, int to) {
    std::vector<std::pair<int, int>> cells;
    for (int k = from; k <= to; ++k) cells.emplace_back(row, k);
    return cells;
}

std::vector<std::pair<int, int>> all_cells() {
    std::vector<std::pair<int, int>> cells;
    for (int r = 1; r <= 8; ++r) {
        for (int k = 1; k <= 40; ++k) cells.emplace_back(r, k);
    }
    return cells;
}

std::vector<std::pair<int, int>> with(std::vector<std::pair<int, int>> cells, std::pair<int, int> more) {
    cells.push_back(more);
    return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintText,
    ::testing::Values(
        PrintCase{"NewlineAboveLastRowNeverScrolls", {move_to(2, 3), print("A", true)}, 3, 1, false, 0, {{2, 3}}},
        PrintCase{"FortyFirstCharacterWraps",
                  {move_to(1, 1), print(std::string(41, 'x'))},
                  2,
                  2,
                  false,
                  0,
                  with(row_cells(1, 1, 40), {2, 1})},
        PrintCase{"LastCellOwesTheScroll", {move_to(8, 40), print("A")}, 8, 40, true, 0, {{8, 40}}},
        PrintCase{"OwedScrollComesFirstInTheNextStep",
                  {move_to(8, 40), print("A"), print("B")},
                  8,
                  2,
                  false,
                  1,
                  {{7, 40}, {8, 1}}},
        PrintCase{"MoveCursorGivesUpTheOwedScroll",
                  {move_to(8, 40), print("A"), move_to(0, 0), print("B")},
                  8,
                  40,
                  true,
                  0,
                  {{8, 40}}},
        PrintCase{"LastCellWithNewlineScrollsTwice", {move_to(8, 40), print("A", true)}, 8, 1, false, 2, {{6, 40}}},
        PrintCase{"LineFeedInTheTextScrollsAtOnce", {move_to(8, 40), print("A\n")}, 8, 1, false, 2, {{6, 40}}},
        PrintCase{"NewlineInLastRowScrollsAtOnce", {move_to(8, 5), print("", true)}, 8, 1, false, 1, {}},
        PrintCase{"EmptyTextIsNoStep", {move_to(8, 40), print("A"), print("")}, 8, 40, true, 0, {{8, 40}}},
        PrintCase{"SeveralLineFeedsScrollByAsMany", {move_to(8, 3), print("\n\n\n")}, 8, 1, false, 3, {}},
        PrintCase{"ManyLineFeedsClearTheScreen",
                  {move_to(4, 3), print("A"), move_to(8, 1), print(std::string(20, '\n'))},
                  8,
                  1,
                  false,
                  8,
                  {}},
        PrintCase{"CharacterBelowTheLastRowScrollsFirst", {move_to(8, 7), print("\nA")}, 8, 2, false, 1, {{8, 1}}},
        PrintCase{
            "TabFromColumnOneWritesEightSpaces", {move_to(1, 1), print("\t")}, 1, 9, false, 0, row_cells(1, 1, 8)},
        PrintCase{"TabRunsToTheNextStop", {move_to(3, 5), print("\t")}, 3, 9, false, 0, row_cells(3, 5, 8)},
        PrintCase{
            "TabFromColumn33RunsToTheEndAndWraps", {move_to(1, 33), print("\t")}, 2, 1, false, 0, row_cells(1, 33, 40)},
        PrintCase{"TabInColumn40WritesOneSpaceAndWraps", {move_to(1, 40), print("\t")}, 2, 1, false, 0, {{1, 40}}},
        PrintCase{"TabInTheLastCellOwesTheScroll", {move_to(8, 40), print("\t")}, 8, 40, true, 0, {{8, 40}}},
        PrintCase{"BackspaceInColumnOneDoesNothing", {move_to(3, 1), print("\b")}, 3, 1, false, 0, {}},
        PrintCase{"BackspaceStepsBackOverACell", {move_to(3, 5), print("AB\bC")}, 3, 7, false, 0, row_cells(3, 5, 6)},
        PrintCase{"BackspaceAfterTheOwedScrollStaysInColumnOne",
                  {move_to(8, 40), print("A"), print("\b")},
                  8,
                  1,
                  false,
                  1,
                  {{7, 40}}},
        PrintCase{"CarriageReturnGoesToColumnOne", {move_to(5, 20), print("\r")}, 5, 1, false, 0, {}},
        PrintCase{"LineFeedGoesToColumnOneOfTheNextRow", {move_to(3, 7), print("\n")}, 4, 1, false, 0, {}},
        PrintCase{"ZeroByteIsDrawnLikeAnyOther", {move_to(2, 2), print("\0\0"s)}, 2, 4, false, 0, row_cells(2, 2, 3)},
        PrintCase{"FullScreenInOneStepOwesOneScroll",
                  {move_to(1, 1), print(std::string(320, '#'))},
                  8,
                  40,
                  true,
                  0,
                  all_cells()},
        PrintCase{"LineFeedThenCarriageReturnScrollsAtOnce", {move_to(8, 5), print("\n\r")}, 8, 1, false, 1, {}},
        PrintCase{"LineFeedThenBackspaceScrollsAtOnce", {move_to(8, 5), print("\n\b")}, 8, 1, false, 1, {}},
        // A bell after the line feed must not hide it: the step still scrolls at once.
        PrintCase{"BellIsNotTheLastByte", {move_to(8, 3), print("\n\a")}, 8, 1, false, 1, {}}),
    [](const ::testing::TestParamInfo<PrintCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
