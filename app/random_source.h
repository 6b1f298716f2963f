// The program's own random source: a generator of 15-bit values seeded with a
// 32-bit integer, the same on every platform. Application thread only.
#pragma once

namespace orvane {

// Seeds with the seed truncated toward zero to a signed 32-bit integer (a seed
// outside that range, or not a number, counts as -2,147,483,648), then draws and
// discards one value.
void seed_random(double seed);

// The next value of the generator, 0 to 32,767.
int random_value();

}  // namespace orvane
