// libFuzzer target for the text layer: random byte strings, cursor moves and colour
// changes on screens of every depth and of sizes whose grid leaves spare pixels (or
// has no cell at all), built without a window. Single-threaded.
//
// Checked after every operation, besides what ASan and UBSan see:
//  - the cursor stays inside the print area and the grid;
//  - an owed scroll only ever stands at the last cell of the grid;
//  - pixel rows below the last row of cells, every pixel of a screen too small for
//    one cell, and the pages that are not drawn into stay zero (a scroll may clear a
//    whole pixel row, the few pixels right of the last column included);
//  - every pixel row that changed has its changed-row flag set.
#include "screen/screen.h"
#include "screen/screen_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

using namespace orvane::screen;

namespace {

// depth passed to build_screen_record
constexpr int depths[] = {8, 15, 16, 24, 32};

struct Size {
    int width;
    int height;
};
// width, height: the application's screen, one smaller than a cell, one with a
// single row of cells and no column, and one with a spare pixel on each side
constexpr Size sizes[] = {{320, 64}, {1, 1}, {7, 9}, {321, 65}, {9, 7}, {8, 8}, {17, 25}};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "text_layer_fuzz: %s\n", what);
    std::abort();
}

void check_cursor(const ScreenRecord& screen) {
    if (screen.text_columns < 1 || screen.text_rows < 1) return;
    const TextState& text = screen.text;
    if (text.first_row < 1 || text.last_row > screen.text_rows || text.first_row > text.last_row)
        fail("print area outside the grid");
    if (text.cursor_row < text.first_row || text.cursor_row > text.last_row) fail("cursor row outside the print area");
    if (text.cursor_column < 1 || text.cursor_column > screen.text_columns) fail("cursor column outside the grid");
    if (text.scroll_owed && (text.cursor_row != text.last_row || text.cursor_column != screen.text_columns))
        fail("scroll owed away from the last cell");
}

void check_pixels(const ScreenRecord& screen, const std::vector<std::uint8_t>& before) {
    const std::vector<std::uint8_t>& page = screen.pages[0];
    const auto pitch = static_cast<std::size_t>(screen.pitch);
    const auto covered_bytes = static_cast<std::size_t>(screen.text_columns) * 8;
    const int covered_rows = screen.text_rows * 8;
    for (int y = 0; y < screen.height; ++y) {
        const std::uint8_t* row = page.data() + static_cast<std::size_t>(y) * pitch;
        const std::uint8_t* old = before.data() + static_cast<std::size_t>(y) * pitch;
        if (std::memcmp(row, old, pitch) != 0 && screen.changed_rows[static_cast<std::size_t>(y)] == 0)
            fail("a pixel row changed without its flag");
        if (y < covered_rows && covered_bytes > 0) continue;
        for (std::size_t x = 0; x < pitch; ++x) {
            if (row[x] != 0) fail("a pixel below the last row of cells was written");
        }
    }
    for (std::size_t p = 1; p < screen.pages.size(); ++p) {
        for (std::uint8_t b : screen.pages[p]) {
            if (b != 0) fail("a page that is not the work page was written");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int depth = in.PickValueInArray(depths);
    const Size dims = in.PickValueInArray(sizes);
    const int pages = in.ConsumeIntegralInRange(0, 2);
    std::unique_ptr<ScreenRecord> screen = build_screen_record(dims.width, dims.height, depth, pages);
    if (!screen) fail("build_screen_record refused a valid screen");
    open_screen_record = screen.get();
    check_cursor(*screen);

    std::vector<std::uint8_t> before;
    const int grid_rows = screen->text_rows;
    const int grid_columns = screen->text_columns;
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
        before = screen->pages[0];
        std::fill(screen->changed_rows.begin(), screen->changed_rows.end(), 0);
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            // Mostly near the grid, so that the edges are hit; now and then far out.
            const bool far = in.ConsumeBool();
            const auto row =
                far ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange<std::int32_t>(-2, grid_rows + 2);
            const auto column = far ? in.ConsumeIntegral<std::int32_t>()
                                    : in.ConsumeIntegralInRange<std::int32_t>(-2, grid_columns + 2);
            const TextState old = screen->text;
            const int status = move_cursor(row, column);
            if (status != 0 && status != 1) fail("move_cursor returned neither 0 nor 1");
            if (status == 1 &&
                (screen->text.cursor_row != old.cursor_row || screen->text.cursor_column != old.cursor_column ||
                 screen->text.scroll_owed != old.scroll_owed))
                fail("a refused move_cursor changed the text state");
            break;
        }
        case 1: set_colours(in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>()); break;
        default: {
            std::string text = in.ConsumeRandomLengthString(120);
            // Byte 7 rings the bell and waits a quarter of a second; the bell belongs
            // to the window thread, which a fuzz run has not, so it is drawn as 6.
            for (char& c : text) {
                if (c == '\a') c = '\x06';
            }
            print_text(text, in.ConsumeBool());
            break;
        }
        }
        check_cursor(*screen);
        check_pixels(*screen, before);
    }
    open_screen_record = nullptr;
    return 0;
}
