// Placeholder until the key queue lands: no key source, pauses keep their timing.
#include "screen/screen.h"

#include <chrono>
#include <thread>

std::string poll_key() { return {}; }
void pause(std::int32_t milliseconds) {
    if (milliseconds == -1) {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

#include "screen/key_queue.h"
void queue_key(std::int32_t) {}
