#include "app/platform.h"

#include <chrono>

namespace orvane {

double read_steady_seconds() {
    // steady_clock is CLOCK_MONOTONIC here: untouched by changes of the wall clock.
    const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_origin).count();
}

}  // namespace orvane
