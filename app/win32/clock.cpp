// The steady clock on Windows: the performance counter, whose origin is the
// system's start, so readings stay far below 2^31 seconds.
#include "app/platform.h"

#include <windows.h>

namespace orvane {

namespace {

struct CounterClock {
    bool usable = false;
    double seconds_per_count = 0.0;
};

const CounterClock& counter_clock() {
    static const CounterClock clock = [] {
        CounterClock chosen;
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
            chosen.usable = true;
            chosen.seconds_per_count = 1.0 / static_cast<double>(frequency.QuadPart);
        }
        return chosen;
    }();
    return clock;
}

}  // namespace

double read_steady_seconds() {
    const CounterClock& clock = counter_clock();
    LARGE_INTEGER count;
    if (clock.usable && QueryPerformanceCounter(&count)) {
        return static_cast<double>(count.QuadPart) * clock.seconds_per_count;
    }
    // The 64-bit tick count: the 32-bit one wraps after 49.7 days and would make
    // the clock go back.
    return static_cast<double>(GetTickCount64()) * 0.001;
}

}  // namespace orvane
