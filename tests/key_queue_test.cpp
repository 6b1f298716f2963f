// The key queue, the key poll, the pause and the main loop's wait for a key, fed
// the way the window thread feeds them: queue_key under the screen lock, from a
// second thread where timing matters.
#include <gtest/gtest.h>

#include "screen/key_queue.h"
#include "screen/screen.h"
#include "screen/screen_record.h"
#include "tests/support/text_screen.h"

#include <chrono>
#include <thread>
#if !defined(_WIN32)
#include <csignal>
#include <signal.h>
#include <unistd.h>
#endif

using namespace orvane::screen;

namespace {

using Clock = std::chrono::steady_clock;

void queue_locked(std::int32_t code) {
    std::lock_guard<std::mutex> hold(screen_lock());
    queue_key(code);
}

long long elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An open screen as far as the key queue can tell, with the queue emptied.
class KeyQueue : public orvane::test::TextScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open(8, 8, 32));
        for (int i = 0; i < 16; ++i) poll_key();
    }
};

TEST_F(KeyQueue, SixteenthKeyDropsTheOldestAndKeepsTheLastFifteenInOrder) {
    for (int code = 1; code <= 16; ++code) queue_locked('@' + code);
    for (int code = 2; code <= 16; ++code) {
        EXPECT_EQ(poll_key(), std::string(1, static_cast<char>('@' + code)));
    }
    EXPECT_EQ(poll_key(), "");
}

TEST_F(KeyQueue, EachPollTakesOneEntryAndSpellsItAsTheKeyString) {
    struct Case {
        std::int32_t code;
        std::string key;
    };
    const Case cases[] = {
        {0, ""},  // a typed NUL: consumed, reads back empty
        {'a', "a"},
        {1, "\x01"},
        {255, "\xFF"},                 // the character 255 is one byte
        {59 * 256 + 255, "\xFF\x3B"},  // F1
        {close_request, "\xFF\x6B"},
    };
    for (const Case& c : cases) queue_locked(c.code);
    for (const Case& c : cases) EXPECT_EQ(poll_key(), c.key) << "code " << c.code;
    EXPECT_EQ(poll_key(), "");
}

TEST_F(KeyQueue, ShortPauseLastsItsFullTimeAndKeepsEveryKeyArrivingMeanwhile) {
    std::thread feeder([] {
        for (int i = 0; i < 5; ++i) {
            queue_locked('1' + i);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    const auto start = Clock::now();
    pause(23);
    const long long took = elapsed_ms(start);
    feeder.join();
    EXPECT_GE(took, 23);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll_key(), std::string(1, static_cast<char>('1' + i)));
    EXPECT_EQ(poll_key(), "");
}

TEST_F(KeyQueue, LongPauseEndsAtItsFirstCheckAfterAKeyAndRemovesNothing) {
    queue_locked('k');
    auto start = Clock::now();
    pause(1000);
    EXPECT_LT(elapsed_ms(start), 500);
    // The check cleared the new-key flag: the next long pause runs its course.
    start = Clock::now();
    pause(150);
    EXPECT_GE(elapsed_ms(start), 150);
    EXPECT_EQ(poll_key(), "k");
}

TEST_F(KeyQueue, LongPauseEndsSoonAfterAKeyArrivesDuringIt) {
    const auto start = Clock::now();  // before the feeder's sleep begins
    std::thread feeder([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        queue_locked('z');
    });
    pause(3000);
    const long long took = elapsed_ms(start);
    feeder.join();
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(poll_key(), "z");
}

TEST_F(KeyQueue, PollClearsTheNewKeyFlagSoALaterPauseIsNotCutShort) {
    queue_locked('q');
    EXPECT_EQ(poll_key(), "q");
    const auto start = Clock::now();
    pause(200);
    EXPECT_GE(elapsed_ms(start), 200);
}

TEST_F(KeyQueue, PauseMinusOneWaitsForTheNextKey) {
    const auto start = Clock::now();  // before the feeder's sleep begins
    std::thread feeder([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        queue_locked('w');
    });
    pause(-1);
    const long long took = elapsed_ms(start);
    feeder.join();
    EXPECT_GE(took, 80);
    EXPECT_EQ(poll_key(), "w");
}

TEST_F(KeyQueue, ZeroAndNegativePausesReturnAtOnceEvenWithoutKeys) {
    for (const std::int32_t n : {0, -5, -1000}) {
        const auto start = Clock::now();
        pause(n);
        EXPECT_LT(elapsed_ms(start), 40) << n;
    }
}

// The main loop's wait: over at once for an entry already waiting (even one that
// reads back empty), soon after a key from the window thread, and otherwise only
// when its time is up; it never takes the entry.
TEST_F(KeyQueue, WaitForKeyEndsOnAnEntryAndOnlyThenBeforeItsTime) {
    queue_locked(0);
    auto start = Clock::now();
    wait_for_key(3000);
    EXPECT_LT(elapsed_ms(start), 1500) << "an entry was waiting";
    EXPECT_EQ(poll_key(), "");

    start = Clock::now();  // before the feeder's sleep begins
    std::thread feeder([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        queue_locked('x');
    });
    wait_for_key(5000);
    const long long took = elapsed_ms(start);
    feeder.join();
    EXPECT_GE(took, 60);
    EXPECT_LT(took, 2500) << "the key did not end the wait";
    EXPECT_EQ(poll_key(), "x");

    start = Clock::now();
    wait_for_key(150);
    EXPECT_GE(elapsed_ms(start), 150);
    start = Clock::now();
    wait_for_key(0);
    EXPECT_LT(elapsed_ms(start), 40);
}

TEST(KeyQueueWithoutScreen, PollIsEmptyAndPauseKeepsItsTiming) {
    open_screen_record = nullptr;
    EXPECT_EQ(poll_key(), "");
    const auto start = Clock::now();
    pause(120);
    EXPECT_GE(elapsed_ms(start), 120);
}

#if !defined(_WIN32)
// Close orders reach a windowed Windows program as window messages, not signals,
// and it installs no handler for them (nor has it SIGHUP): these cases are Linux's.

// SIGTERM, SIGINT and SIGHUP: each one close request, also with no screen open, and
// a waiting one ends pause(-1), which otherwise has no key source without a screen.
TEST(KeyQueueCloseSignals, EachSignalBecomesOneCloseRequest) {
    open_screen_record = nullptr;
    EXPECT_EQ(poll_key(), "");  // installs the handlers
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(std::raise(signal_number), 0);
        pause(-1);
        EXPECT_EQ(poll_key(), "\xFF\x6B") << signal_number;
        EXPECT_EQ(poll_key(), "") << signal_number;
    }
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    EXPECT_EQ(poll_key(), "\xFF\x6B");
    EXPECT_EQ(poll_key(), "\xFF\x6B");
    EXPECT_EQ(poll_key(), "");
}

// A wait with no time limit ends on a signal sent from elsewhere, which is how a
// close order reaches a main loop that sleeps until its next access.
TEST(KeyQueueCloseSignals, ASignalEndsAWaitWithoutLimit) {
    open_screen_record = nullptr;
    EXPECT_EQ(poll_key(), "");  // installs the handlers
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(getpid(), SIGTERM);
    });
    wait_for_key(-1);
    sender.join();
    EXPECT_EQ(poll_key(), "\xFF\x6B");
    EXPECT_EQ(poll_key(), "");
}
#endif

}  // namespace
