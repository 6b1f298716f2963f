// The record of the open screen: building it from a size and depth, flagging its
// rows, and the screen lock. Application thread, except the row flags' functions,
// which the window thread calls under the screen lock.
#include "screen/screen_record.h"

#include <cstddef>
#include <limits>
#include <new>

namespace orvane::screen {

namespace {

struct DepthEntry {
    int requested;
    int stored;
    int bytes_per_pixel;
    std::uint32_t colour_mask;
    std::uint32_t default_foreground;
};

// requested depth, stored depth, bytes per pixel, colour mask, default foreground
constexpr DepthEntry depth_table[] = {
    {8, 8, 1, 0xFFu, 15u},
    {15, 16, 2, 0xFFFFu, 0xFFFFu},
    {16, 16, 2, 0xFFFFu, 0xFFFFu},
    {24, 32, 4, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {32, 32, 4, 0xFFFFFFFFu, 0xFFFFFFFFu},
};

const DepthEntry* find_depth(int depth) {
    for (const DepthEntry& entry : depth_table) {
        if (entry.requested == depth) return &entry;
    }
    return nullptr;
}

}  // namespace

ScreenRecord* open_screen_record = nullptr;

std::mutex& screen_lock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<ScreenRecord> build_screen_record(int width, int height, int depth, int pages) {
    if (width < 1 || height < 1) return nullptr;
    const DepthEntry* entry = find_depth(depth);
    if (entry == nullptr) return nullptr;
    if (pages < 1) pages = 1;

    // Every size is checked before it is multiplied, so that a width or a page
    // count near the top of int gives a refusal and not a wrapped, short buffer.
    // The pages together are held to 1 GiB (one 16384 by 16384 page at 32 bits):
    // anything larger is a wrong argument, and refusing it up front keeps a bad call
    // from thrashing or killing the process on the way to an allocation failure.
    constexpr auto int_max = static_cast<std::size_t>(std::numeric_limits<int>::max());
    constexpr std::size_t max_total_bytes = std::size_t{1} << 30;
    const auto bytes = static_cast<std::size_t>(entry->bytes_per_pixel);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto n = static_cast<std::size_t>(pages);
    if (w > int_max / bytes) return nullptr;
    const std::size_t pitch = w * bytes;
    if (h > max_total_bytes / pitch) return nullptr;
    const std::size_t page_size = h * pitch;
    if (n > max_total_bytes / page_size) return nullptr;

    try {
        auto screen = std::make_unique<ScreenRecord>();
        screen->width = width;
        screen->height = height;
        screen->requested_depth = depth;
        screen->stored_depth = entry->stored;
        screen->bytes_per_pixel = entry->bytes_per_pixel;
        screen->pitch = static_cast<int>(pitch);
        screen->colour_mask = entry->colour_mask;
        screen->page_count = pages;
        screen->pages.assign(n, std::vector<std::uint8_t>(page_size, 0));
        screen->work_page = 0;
        screen->visible_page = 0;
        screen->row_table.resize(h);
        std::uint8_t* base = screen->pages[0].data();
        for (std::size_t y = 0; y < h; ++y) screen->row_table[y] = base + y * pitch;
        screen->changed_rows.assign(h, 0);
        screen->text_columns = width / 8;
        screen->text_rows = height / 8;
        screen->default_foreground = entry->default_foreground;
        screen->default_background = 0;
        screen->text = TextState{};
        screen->text.foreground = entry->default_foreground;
        screen->text.background = 0;
        screen->text.first_row = 1;
        screen->text.last_row = screen->text_rows;
        return screen;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void flag_all_rows(ScreenRecord& screen) {
    for (std::uint8_t& flag : screen.changed_rows) flag = 1;
}

RowBand flagged_band(const ScreenRecord& screen) {
    RowBand band;
    const int rows = static_cast<int>(screen.changed_rows.size());
    for (int y = 0; y < rows; ++y) {
        if (screen.changed_rows[static_cast<std::size_t>(y)] == 0) continue;
        if (band.empty()) band.first = y;
        band.last = y;
    }
    return band;
}

void clear_row_flags(ScreenRecord& screen, RowBand band) {
    for (int y = band.first; y <= band.last; ++y) screen.changed_rows[static_cast<std::size_t>(y)] = 0;
}

RowBand band_due_for_window(ScreenRecord& screen) {
    for (int y = screen.unsent.first; y <= screen.unsent.last; ++y)
        screen.changed_rows[static_cast<std::size_t>(y)] = 1;
    screen.unsent = RowBand{};
    if (screen.repaint_wanted) {
        flag_all_rows(screen);
        screen.repaint_wanted = false;
    }
    if (screen.full_screen && !screen.active) return {};
    return flagged_band(screen);
}

}  // namespace orvane::screen
