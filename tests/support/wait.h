// Polling for a condition that another process brings about. Test thread only.
#pragma once

#include <chrono>
#include <ctime>

namespace orvane::test {

using namespace std::chrono_literals;

// Calls done every 5 ms until it holds or timeout passes; its last answer.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec five_ms {
            0, 5'000'000
        };
        nanosleep(&five_ms, nullptr);
    }
}

}  // namespace orvane::test
