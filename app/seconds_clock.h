// The seconds clock that paces the access cycle and seeds the random source.
// Application thread only.
#pragma once

namespace orvane {

// The current reading in seconds from a fixed origin; it never goes back.
double seconds_clock();

// Tests only: replaces the platform clock with the given reader; nullptr puts the
// platform clock back.
using seconds_reader = double (*)();
void set_seconds_reader(seconds_reader reader);

}  // namespace orvane
