// A listening Unix socket, as the tests' stand-in servers (displays, compositors)
// open one. Any thread.
#pragma once

#include <string>

namespace orvane::test {

// Where the socket's name lives: the file system, or Linux's abstract namespace
// (where Xlib looks for a display first, and which leaves no file behind).
enum class SocketName { file, abstract };

// A socket bound to path and listening, its descriptor close-on-exec with
// extra_flags (SOCK_NONBLOCK, say) besides; -1 when the path is too long or taken.
int listen_on_unix_socket(const std::string& path, SocketName where, int extra_flags = 0);

}  // namespace orvane::test
