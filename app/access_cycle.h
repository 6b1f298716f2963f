// The drive access cycle: the scheduler that decides when an access is due, the
// access itself (read back the start of a keep-awake file, rewrite it with fresh
// random letters), the file rotation and the access count. Application thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Bytes of random letters in every keep-awake file, before its line end.
inline constexpr std::size_t payload_size = 65536;

// Sets the access target when none is set, then performs one access when a fresh
// reading of the seconds clock is strictly past it. True when it performed one.
bool access_cycle_tick();

// The reading of the seconds clock that the next tick must pass for an access: the
// access target while one is set. With none set, the next tick sets one and may
// access at once: minus infinity then.
double next_access_due();

// One access, from payload to the raised count: the count rises only when the
// rewrite was written whole and handed to the drive. A file that fails to open
// for reading or writing changes nothing but what is written, the count and the
// drive's state; the file index moves on either way.
void perform_access();

// "OrvaneF" + the index in decimal + ".txt".
std::string keep_awake_file_name(std::int32_t index);

// Accesses that reached the drive since start, wrapping past 2,147,483,647 to -2,147,483,648.
std::int32_t access_count();

// The payload's letter for a value of the random source (0 to 32,767): "B" plus
// floor(value / 32,768 * 26), one of 26 equal shares of the range. In integers that
// floor is exact as (value * 26) >> 15, with no floating-point floor, which costs a
// switch of the x87 rounding mode for every letter on x86-64.
constexpr char payload_letter(int value) { return static_cast<char>('B' + ((value * 26) >> 15)); }

// Fills the program-wide payload with payload_size letters from "B" to "[" drawn
// from the random source, one at a time. Public for the benchmark.
void build_payload();

}  // namespace orvane
