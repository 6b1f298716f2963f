// The application's file layer: opens and closes the buffered streams of the
// settings file and the keep-awake files, keeps track of those open, and registers
// the exit clean-up that closes any still open. Application thread only.
#pragma once

#include <cstdio>
#include <string_view>

namespace orvane {

// Each returns the open stream, or nullptr when the file fails to open (see
// app/file_seam.h for what counts). The first call of either registers
// close_all_open_files as an exit clean-up, whether or not the file opens.
std::FILE* open_for_reading(std::string_view name);
std::FILE* open_for_rewrite(std::string_view name);

// Flushes and closes a stream that open_for_reading or open_for_rewrite gave. A
// stream opened for rewriting is handed to the drive before it is closed (unless
// durable rewrites are off). nullptr is ignored.
void close_file(std::FILE* stream);

// Flushes and closes every stream still open. The exit clean-up of the file layer.
void close_all_open_files();

// On by default and in the program. Off lets the benchmark measure what handing
// each rewrite to the drive costs.
void set_durable_rewrites(bool on);

}  // namespace orvane
