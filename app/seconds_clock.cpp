#include "app/seconds_clock.h"

#include "app/platform.h"

namespace orvane {

namespace {
seconds_reader test_reader = nullptr;
}

double seconds_clock() { return test_reader != nullptr ? test_reader() : read_steady_seconds(); }

void set_seconds_reader(seconds_reader reader) { test_reader = reader; }

}  // namespace orvane
