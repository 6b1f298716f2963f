// Stress of the screen's two threads in one process: the test thread draws text
// and polls keys as the application does, while the window thread presents and
// turns XTEST key presses, sent from a third thread, into queue entries. A fixed
// number of drawing cycles; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "tests/support/program_run.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <X11/keysym.h>

using namespace orvane::screen;

namespace {

using namespace orvane::test;

// Each cycle draws one short string and polls once; every 256th sleeps a
// millisecond through pause, as the application's passes do.
constexpr int cycles = 100'000;

TEST(ProveThreads, DrawingWhileTheWindowPresentsAndTakesKeys) {
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    setenv("DISPLAY", server.display_name().c_str(), 1);
    setenv("ORVANE_WINDOW_SYSTEM", "x11", 1);  // this X server's, also in a Wayland session
    set_window_title("Orvane stress");
    ASSERT_EQ(open_screen(320, 64, 24, 0, 0, 0), 0);

    // The screen's own code owns Xlib's error handler in this process.
    Observer reader(server.display_name(), false);
    ASSERT_TRUE(reader.ok());
    const Window window = reader.find_window(getpid(), 10s);
    ASSERT_NE(window, 0u);
    reader.focus(window);

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread typist([&] {
        Observer keys(server.display_name(), false);
        for (long i = 0; !stop && keys.ok(); ++i) {
            keys.tap_key(XK_a + static_cast<unsigned long>(i % 26));
            ++sent;
            std::this_thread::sleep_for(1ms);
        }
    });

    long received = 0;
    long wrong = 0;
    const auto take_key = [&] {
        const std::string key = poll_key();
        if (key.empty()) return false;
        ++received;
        if (key.size() != 1 || key[0] < 'a' || key[0] > 'z') ++wrong;
        return true;
    };
    const auto started = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        move_cursor(1 + i % 8, 1 + (i * 7) % 40);
        set_colours(static_cast<std::int32_t>((static_cast<unsigned>(i) * 2654435761u) & 0xFFFFFFu),
                    i % 5 == 0 ? 0 : -1);
        print_text("cycle " + std::to_string(i) + (i % 11 == 0 ? "\t\b\r" : ""), i % 3 == 0);
        take_key();
        if (i % 256 == 0) pause(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    stop = true;
    typist.join();
    const auto drain_until = Clock::now() + 300ms;
    while (Clock::now() < drain_until) {
        if (!take_key()) std::this_thread::sleep_for(5ms);
    }

    // The picture still follows the framebuffer after all that.
    move_cursor(3, 1);
    set_colours(0xFFFFFF, 0);
    print_text("final frame", false);
    std::string row;
    const auto deadline = Clock::now() + 2s;
    do {
        std::this_thread::sleep_for(10ms);
        row = reader.read_row(window, 3);
    } while (row.rfind("final frame", 0) != 0 && Clock::now() < deadline);
    close_screen();

    EXPECT_EQ(row.substr(0, 11), "final frame");
    EXPECT_GT(received, 0) << "no key reached the queue";
    EXPECT_LE(received, sent.load());
    EXPECT_EQ(wrong, 0) << "entries that no key press made";
    std::printf("threads: %d drawing cycles in %.2f s (%.0f a second) while %ld keys were sent, %ld taken\n", cycles,
                seconds, cycles / seconds, sent.load(), received);
}

}  // namespace
