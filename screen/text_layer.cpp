// The text layer: cursor, colours and printing on the 8 by 8 cell grid of the open
// screen. Application thread only; each print step draws under the screen lock.
#include "screen/glyph_table.h"
#include "screen/screen.h"
#include "screen/screen_record.h"
#include "screen/screen_window.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::screen {

namespace {

constexpr auto bell_length = std::chrono::milliseconds(250);

// The part of the screen that a step may touch, worked out from the record once per
// step and checked against the buffers, so that no argument and no screen size can
// make the drawing leave the framebuffer.
struct Grid {
    ScreenRecord* screen = nullptr;
    int columns = 0;
    int first_row = 1;  // print area, 1-based, inclusive
    int last_row = 0;

    bool usable() const { return screen != nullptr && columns >= 1 && first_row <= last_row; }
    int area_rows() const { return last_row - first_row + 1; }
};

Grid grid_of(ScreenRecord* screen) {
    Grid grid;
    if (screen == nullptr) return grid;
    const int bytes = screen->bytes_per_pixel;
    if (bytes != 1 && bytes != 2 && bytes != 4) return grid;
    if (screen->width < 1 || screen->height < 1) return grid;
    if (screen->pitch / bytes < screen->width) return grid;
    int height = screen->height;
    const std::size_t rows_held = std::min(screen->row_table.size(), screen->changed_rows.size());
    if (rows_held < static_cast<std::size_t>(height)) height = static_cast<int>(rows_held);
    const int rows = std::min(screen->text_rows, height / glyph_size);
    grid.screen = screen;
    grid.columns = std::min(screen->text_columns, screen->width / glyph_size);
    grid.first_row = std::max(1, screen->text.first_row);
    grid.last_row = std::min(rows, screen->text.last_row);
    return grid;
}

void put_pixel(std::uint8_t* at, int bytes, std::uint32_t value) {
    // Pixels are little-endian words of the stored depth.
    at[0] = static_cast<std::uint8_t>(value);
    if (bytes >= 2) at[1] = static_cast<std::uint8_t>(value >> 8);
    if (bytes == 4) {
        at[2] = static_cast<std::uint8_t>(value >> 16);
        at[3] = static_cast<std::uint8_t>(value >> 24);
    }
}

void fill_pixel_row(ScreenRecord& screen, int y, std::uint32_t value) {
    std::uint8_t* row = screen.row_table[static_cast<std::size_t>(y)];
    const int bytes = screen.bytes_per_pixel;
    for (int x = 0; x < screen.width; ++x) put_pixel(row + x * bytes, bytes, value);
    screen.changed_rows[static_cast<std::size_t>(y)] = 1;
}

// One print step: the cursor as it moves, and the lock held while drawing.
class Step {
public:
    explicit Step(const Grid& grid) : grid_(grid), screen_(*grid.screen), lock_(screen_lock()) {
        TextState& text = screen_.text;
        row_ = std::clamp(text.cursor_row, grid_.first_row, grid_.last_row);
        column_ = std::clamp(text.cursor_column, 1, grid_.columns);
        const std::uint32_t mask = screen_.colour_mask;
        foreground_ = text.foreground & mask;
        background_ = text.background & mask;
    }

    void settle_owed_scroll() {
        TextState& text = screen_.text;
        if (!text.scroll_owed) return;
        text.scroll_owed = false;
        row_ = grid_.last_row + 1;
        column_ = 1;
        scroll();
    }

    void process(std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<std::uint8_t>(c);
            switch (byte) {
            case 7: ring(); continue;  // a bell is not a byte that ends the step
            case 8:
                if (column_ > 1) --column_;
                break;
            case 9: {
                const int spaces = glyph_size - (column_ - 1) % glyph_size;
                for (int i = 0; i < spaces; ++i) put_character(' ');
                break;
            }
            case 10: line_feed(); break;
            case 13: column_ = 1; break;
            default: put_character(byte); break;
            }
            last_byte_ = byte;
        }
    }

    int bells() const { return bells_; }

    void finish() {
        TextState& text = screen_.text;
        if (row_ > grid_.last_row) {
            const bool moved = last_byte_ == 8 || last_byte_ == 10 || last_byte_ == 13;
            if (!moved && column_ == 1 && row_ == grid_.last_row + 1) {
                // The last cell of the area was just filled: the scroll waits for the next
                // step, so a full screen stays on view until more text comes.
                row_ = grid_.last_row;
                column_ = grid_.columns;
                text.scroll_owed = true;
            } else {
                scroll();
            }
        }
        text.cursor_row = row_;
        text.cursor_column = column_;
    }

private:
    // The tone is asked of the window thread with the lock kept, so that no refresh
    // sees the step cut in two; the wait for its end comes after the step.
    void ring() {
        ring_bell();
        ++bells_;
    }

    void line_feed() {
        column_ = 1;
        // Beyond one area height below the last row every scroll clears the whole area,
        // so the row stops there and a long run of line feeds can not overflow it.
        row_ = std::min(row_ + 1, grid_.last_row + grid_.area_rows());
    }

    void put_character(std::uint8_t code) {
        if (row_ > grid_.last_row) scroll();
        draw_cell(code);
        if (++column_ > grid_.columns) line_feed();
    }

    void draw_cell(std::uint8_t code) {
        const Glyph& glyph = glyph_for(code);
        const int bytes = screen_.bytes_per_pixel;
        const int top = (row_ - 1) * glyph_size;
        const int left = (column_ - 1) * glyph_size * bytes;
        for (int r = 0; r < glyph_size; ++r) {
            const auto y = static_cast<std::size_t>(top + r);
            std::uint8_t* at = screen_.row_table[y] + left;
            for (int bit = 0; bit < glyph_size; ++bit, at += bytes) {
                put_pixel(at, bytes, (glyph[static_cast<std::size_t>(r)] >> bit) & 1u ? foreground_ : background_);
            }
            screen_.changed_rows[y] = 1;
        }
    }

    // Moves the print area up by as many rows as the cursor stands below it, clears
    // the rows that come in at the bottom, and puts the cursor back on the last row.
    void scroll() {
        const int n = row_ - grid_.last_row;
        if (n <= 0) return;
        const int top = (grid_.first_row - 1) * glyph_size;
        const int bottom = grid_.last_row * glyph_size;  // exclusive
        const int shift = std::min(n, grid_.area_rows()) * glyph_size;
        const auto pitch = static_cast<std::size_t>(screen_.pitch);
        for (int y = top; y + shift < bottom; ++y) {
            const auto to = static_cast<std::size_t>(y);
            std::memmove(screen_.row_table[to], screen_.row_table[to + static_cast<std::size_t>(shift)], pitch);
            screen_.changed_rows[to] = 1;
        }
        for (int y = std::max(top, bottom - shift); y < bottom; ++y) fill_pixel_row(screen_, y, background_);
        row_ = grid_.last_row;
    }

    const Grid grid_;
    ScreenRecord& screen_;
    std::unique_lock<std::mutex> lock_;
    int row_ = 1;
    int column_ = 1;
    std::uint32_t foreground_ = 0;
    std::uint32_t background_ = 0;
    int last_byte_ = -1;
    int bells_ = 0;
};

void print_step(std::string_view text) {
    if (text.empty() || open_screen_record == nullptr) return;
    const Grid grid = grid_of(open_screen_record);
    if (!grid.usable()) {
        // A screen too small for one cell: nothing is drawn, but a bell still sounds.
        for (const char c : text) {
            if (c == 7) {
                ring_bell();
                std::this_thread::sleep_for(bell_length);
            }
        }
        return;
    }
    int bells = 0;
    {
        Step step(grid);
        step.settle_owed_scroll();
        step.process(text);
        step.finish();
        bells = step.bells();
    }
    wake_window();
    // The call lasts as long as its tones, the lock let go meanwhile.
    if (bells > 0) std::this_thread::sleep_for(bell_length * bells);
}

}  // namespace

int move_cursor(std::int32_t row, std::int32_t column) {
    ScreenRecord* screen = open_screen_record;
    if (screen == nullptr) return 1;
    TextState& text = screen->text;
    if (row != 0 && (row < text.first_row || row > text.last_row || row > screen->text_rows)) return 1;
    if (column != 0 && (column < 1 || column > screen->text_columns)) return 1;
    text.scroll_owed = false;
    if (row != 0) text.cursor_row = row;
    if (column != 0) text.cursor_column = column;
    return 0;
}

void set_colours(std::int32_t foreground, std::int32_t background) {
    ScreenRecord* screen = open_screen_record;
    if (screen == nullptr) return;
    if (foreground >= 0) screen->text.foreground = static_cast<std::uint32_t>(foreground);
    if (background >= 0) screen->text.background = static_cast<std::uint32_t>(background);
}

void print_text(std::string_view text, bool newline) {
    print_step(text);
    if (newline) print_step("\r\n");
}

}  // namespace orvane::screen
