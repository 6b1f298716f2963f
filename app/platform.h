// The platform's file calls as the application's file layer needs them: buffered
// streams on regular files only. Application thread only; the file layer
// (app/file_layer.h) is the only caller.
#pragma once

#include <cstdio>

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
