// What the application needs from the platform, implemented once for Linux
// (app/posix/) and once for Windows (app/win32/): the file calls of the file layer,
// the steady clock, and the C runtime's floating-point setting and decimal
// conversion. Application thread only.
#pragma once

#include <cstdio>

namespace orvane {

// Files: buffered streams on regular files only; the file layer
// (app/file_layer.h) is the only caller.

// Size of every stream's buffer, for reading and writing alike.
inline constexpr int file_stream_buffer = 8192;

// Opens an existing regular file for reading as a fully buffered stream. A name
// that is missing, unreadable or not a regular file (a FIFO, a device, a directory)
// gives nullptr, and opening never blocks.
std::FILE* open_regular_for_reading(const char* name);

// Opens a regular file for writing from its start, creating it where it is absent
// and emptying it where it is present, as a fully buffered stream. A name that is a
// symbolic link, or not a regular file, is never written: it gives nullptr, as does
// any file that fails to open; opening never blocks, and a file is emptied only
// once it is known to be a regular file.
std::FILE* open_regular_for_rewrite(const char* name);

// Hands the stream's written data to the drive itself, not only the system's
// cache. The stream must be flushed first.
void sync_to_drive(std::FILE* stream);

// Clock.

// Seconds from a fixed origin (the system's boot on Linux), never going back, with
// the clock's full resolution. The origin keeps readings far below 2^31 seconds.
double read_steady_seconds();

// C runtime.

// Sets the calling thread's floating-point arithmetic to extended precision (a
// 64-bit significand for the x87 unit that long double uses) and to rounding to
// nearest, ties to even (for the x87 unit and SSE alike).
void set_extended_precision();

// The decimal conversion of the "C" locale, whatever locale the user has: skips
// leading white space, takes a sign, digits, a decimal point, fraction digits and an
// exponent, and stops at the first byte that does not continue the number. Text that
// does not begin with a number gives 0; a value too large gives an infinity.
double c_locale_decimal(const char* text);

}  // namespace orvane
