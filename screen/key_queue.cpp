// The key queue, the key poll, the pause and the main loop's wait for a key. The
// queue and the new-key flag are shared between the window thread (queue_key) and
// the application thread (the rest, and close_request_waiting on whichever thread
// calls it), always under the screen lock; the sleeps of a pause and of a wait are
// taken without it.
#include "screen/key_queue.h"

#include "screen/close_signals.h"
#include "screen/screen.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::screen {

namespace {

constexpr std::size_t slot_count = 16;  // one slot stays free: read == write means empty

std::array<std::int32_t, slot_count> slots{};
std::size_t read_position = 0;
std::size_t write_position = 0;
bool new_key = false;

// The window thread's codes between hand_key and queue_handed_keys.
std::vector<std::int32_t> handed_keys;

std::string key_string(std::int32_t code) {
    if (code == 0) return {};
    if (code >= 1 && code <= 255) return std::string(1, static_cast<char>(code));
    return std::string{'\xFF', static_cast<char>((code >> 8) & 0xFF)};
}

// A key check of a long pause: true when a key arrived since the last poll or
// check, or a close order is waiting for the next poll. Removes nothing.
bool key_arrived() {
    install_close_signal_handlers();
    bool arrived = false;
    if (open_screen_record != nullptr) {
        std::lock_guard<std::mutex> hold(screen_lock());
        arrived = new_key;
        new_key = false;
    }
    return arrived || close_signal_pending();
}

void sleep_ms(std::int32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

void queue_key(std::int32_t code) {
    const std::size_t next = (write_position + 1) % slot_count;
    if (next == read_position) read_position = (read_position + 1) % slot_count;
    slots[write_position] = code;
    write_position = next;
    new_key = true;
    application_wake().signal();
}

void hand_key(std::int32_t code) { handed_keys.push_back(code); }

void queue_handed_keys() {
    for (const std::int32_t code : handed_keys) queue_key(code);
    handed_keys.clear();
}

void wait_for_key(std::int32_t milliseconds) {
    install_close_signal_handlers();
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Taken before the checks: whatever comes after them signals the wake-up
        // again and ends the wait below at once.
        application_wake().clear();
        if (close_signal_pending()) return;
        if (open_screen_record != nullptr) {
            const std::lock_guard<std::mutex> hold(screen_lock());
            if (read_position != write_position) return;
        }
        int timeout = -1;
        if (milliseconds >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return;
            timeout = static_cast<int>(left);
        }
        application_wake().wait(timeout);
    }
}

std::string poll_key() {
    install_close_signal_handlers();
    if (take_close_signal()) return key_string(close_request);
    if (open_screen_record == nullptr) return {};
    std::int32_t code = 0;
    {
        std::lock_guard<std::mutex> hold(screen_lock());
        if (read_position != write_position) {
            code = slots[read_position];
            read_position = (read_position + 1) % slot_count;
        }
        new_key = false;
    }
    return key_string(code);
}

bool close_request_waiting() {
    if (close_signal_pending()) return true;
    if (open_screen_record == nullptr) return false;
    std::unique_lock<std::mutex> hold(screen_lock(), std::try_to_lock);
    if (!hold.owns_lock()) return false;
    for (std::size_t at = read_position; at != write_position; at = (at + 1) % slot_count)
        if (slots[at] != 0) return true;
    return false;
}

void pause(std::int32_t milliseconds) {
    constexpr std::int32_t step = 50;
    if (milliseconds == -1) {
        while (!key_arrived()) sleep_ms(step);
        return;
    }
    if (milliseconds >= 1 && milliseconds <= 99) {
        sleep_ms(milliseconds);
        return;
    }
    if (milliseconds < 100) return;
    std::int32_t remaining = milliseconds;
    while (remaining > step) {
        if (key_arrived()) return;
        sleep_ms(step);
        remaining -= step;
    }
    sleep_ms(remaining);
}

}  // namespace orvane::screen
