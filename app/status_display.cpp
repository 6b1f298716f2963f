#include "app/status_display.h"

#include "app/app_state.h"
#include "app/drive_state.h"
#include "app/number_text.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace orvane {

namespace {

// Starting channels and the step added to each before every character. The steps
// are not whole numbers; each sum is rounded before the next step, so the rounding
// carries from one character to the next.
constexpr std::int32_t banner_start_red = 255;
constexpr std::int32_t banner_start_green = 153;
constexpr std::int32_t banner_start_blue = 102;
constexpr double banner_step_red = -11.6;
constexpr double banner_step_green = 2.31818;
constexpr double banner_step_blue = 6.954545455;

constexpr std::int32_t banner_row = 2;
constexpr std::int32_t banner_first_column = 2;
constexpr std::int32_t status_column = 2;
constexpr std::int32_t status_label_row = 4;
constexpr std::int32_t status_count_row = 5;
constexpr std::int32_t folder_row = 7;
constexpr std::int32_t drive_state_row = 8;
constexpr std::int32_t white = 0xFFFFFF;

std::int32_t step(std::int32_t channel, double by) {
    return round_to_int32(static_cast<long double>(channel) + static_cast<long double>(by));
}

}  // namespace

std::int32_t pack_colour(std::int32_t red, std::int32_t green, std::int32_t blue) {
    const auto held = [](std::int32_t channel) { return std::clamp(channel, 0, 255); };
    return held(red) << 16 | held(green) << 8 | held(blue);
}

std::array<std::int32_t, banner_text.size()> banner_colours() {
    std::array<std::int32_t, banner_text.size()> colours{};
    std::int32_t red = banner_start_red;
    std::int32_t green = banner_start_green;
    std::int32_t blue = banner_start_blue;
    for (std::int32_t& colour : colours) {
        red = step(red, banner_step_red);
        green = step(green, banner_step_green);
        blue = step(blue, banner_step_blue);
        colour = pack_colour(red, green, blue);
    }
    return colours;
}

void draw_banner() {
    const auto colours = banner_colours();
    for (std::size_t i = 0; i < banner_text.size(); ++i) {
        screen::move_cursor(banner_row, banner_first_column + static_cast<std::int32_t>(i));
        screen::set_colours(colours[i], -1);
        screen::print_text(banner_text.substr(i, 1), true);
    }
    screen::set_colours(white, -1);
}

void show_access_count(std::int32_t count) {
    screen::move_cursor(status_label_row, status_column);
    screen::print_text("The drive has been accessed:", true);
    screen::move_cursor(status_count_row, status_column);
    screen::print_text(std::to_string(count) + " times.", true);
}

void show_drive_rows(std::string_view folder_path) {
    // Blanks to the row's width cover what a longer text left.
    const auto draw = [](std::int32_t row, const std::string& text) {
        screen::move_cursor(row, status_column);
        screen::print_text(text + std::string(drive_row_width - std::min(text.size(), drive_row_width), ' '), false);
    };
    const std::string folder = folder_row_text(folder_path);
    if (folder != app_state.folder_row_drawn) {
        draw(folder_row, folder);
        app_state.folder_row_drawn = folder;
    }
    const std::string state = drive_state_text(app_state.drive_state, app_state.drive_state_since);
    if (state != app_state.state_row_drawn) {
        screen::set_colours(drive_problem_colour, -1);
        draw(drive_state_row, state);
        screen::set_colours(white, -1);
        app_state.state_row_drawn = state;
    }
}

}  // namespace orvane
