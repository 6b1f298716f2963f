// Test helpers for the text layer: a screen record opened without a window, and
// pixel reads from its work page.
#pragma once

#include <gtest/gtest.h>

#include "screen/screen_record.h"

#include <cstdint>
#include <memory>

namespace orvane::test {

// Builds a record and makes it the open screen for the length of one test.
class TextScreen : public ::testing::Test {
protected:
    void open(int width, int height, int depth, int pages = 1) {
        record_ = screen::build_screen_record(width, height, depth, pages);
        ASSERT_NE(record_, nullptr);
        screen::open_screen_record = record_.get();
    }
    void TearDown() override { screen::open_screen_record = nullptr; }

    screen::ScreenRecord& screen() { return *record_; }

    std::uint32_t pixel(int x, int y) const {
        const std::uint8_t* at = record_->row_table[static_cast<std::size_t>(y)] + x * record_->bytes_per_pixel;
        std::uint32_t value = 0;
        for (int i = record_->bytes_per_pixel - 1; i >= 0; --i) value = value << 8 | at[i];
        return value;
    }
    void set_pixel(int x, int y, std::uint32_t value) {
        std::uint8_t* at = record_->row_table[static_cast<std::size_t>(y)] + x * record_->bytes_per_pixel;
        for (int i = 0; i < record_->bytes_per_pixel; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void clear_flags() {
        for (auto& flag : record_->changed_rows) flag = 0;
    }

    std::unique_ptr<screen::ScreenRecord> record_;
};

}  // namespace orvane::test
