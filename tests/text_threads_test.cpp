// The text layer beside a second thread that takes the screen lock the way the
// window thread does: no data race, and no half-drawn step is ever seen, a bell's
// step included.
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "screen/screen_record.h"
#include "tests/support/text_screen.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

using namespace orvane::screen;

namespace {

class TextThreads : public orvane::test::TextScreen {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(320, 64, 24)); }

    std::uint8_t first_byte_of_cell(int row, int column) const {
        return record_->row_table[static_cast<std::size_t>(8 * (row - 1))][static_cast<std::size_t>(32 * (column - 1))];
    }
};

// Each step fills the whole of row 1 with one character; a presenter that sees
// row 1 with two different characters in it has seen half a step.
TEST_F(TextThreads, PresenterNeverSeesHalfAStep) {
    constexpr int cycles = 300;
    std::atomic<bool> half_seen{false};
    std::thread presenter([&] {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            {
                std::lock_guard<std::mutex> hold(screen_lock());
                ScreenRecord& record = screen();
                for (std::size_t y = 0; y < record.changed_rows.size(); ++y) {
                    if (record.changed_rows[y] == 0) continue;
                    const std::uint8_t* row = record.row_table[y];
                    if (y == 0) {
                        // The full block and the space differ in the top row of every cell.
                        for (int x = 8; x < 320; x += 8) {
                            if (row[4 * x] != row[0]) half_seen = true;
                        }
                    }
                    record.changed_rows[y] = 0;
                }
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(move_cursor(1, 1), 0);
        print_text(std::string(40, i % 2 == 0 ? '\xDB' : ' '), false);
    }
    presenter.join();
    EXPECT_FALSE(half_seen);
}

// A bell in the middle of a step keeps the lock to the step's end, so no refresh
// sees the text before the bell without the text after it; the call still lasts the
// tone's 250 ms, with the lock let go for them.
TEST_F(TextThreads, BellKeepsTheStepWholeAndWaitsAfterIt) {
    std::atomic<bool> done{false};
    std::atomic<bool> half_seen{false};
    std::atomic<bool> whole_seen_during_call{false};
    std::thread presenter([&] {
        while (!done) {
            {
                std::lock_guard<std::mutex> hold(screen_lock());
                const bool first = first_byte_of_cell(1, 1) != 0;
                const bool second = first_byte_of_cell(1, 2) != 0;
                if (first && !second) half_seen = true;
                if (first && second) whole_seen_during_call = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    print_text("\xDB\a\xDB", false);
    const auto waited = std::chrono::steady_clock::now() - start;
    done = true;
    presenter.join();
    EXPECT_FALSE(half_seen) << "a refresh saw the step cut at the bell";
    EXPECT_TRUE(whole_seen_during_call) << "the lock was held through the tone";
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(screen().text.cursor_column, 3);
}

}  // namespace
