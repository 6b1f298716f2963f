// A Wayland compositor that takes the connection and never answers (a hung
// compositor, a stale socket a stopped one left): a listening socket named
// wayland-0, the default a client looks for, in a runtime folder of its own,
// that nobody ever accepts on. Test thread only.
#pragma once

#include "tests/support/temp_folder.h"

#include <chrono>
#include <filesystem>

namespace orvane::test {

// The socket closes, and its folder goes, when the object goes.
class SilentCompositor {
public:
    SilentCompositor();
    ~SilentCompositor();
    SilentCompositor(const SilentCompositor&) = delete;
    SilentCompositor& operator=(const SilentCompositor&) = delete;
    // False when the socket could not be made.
    bool ok() const { return fd_ >= 0; }
    // For XDG_RUNTIME_DIR: a client given no WAYLAND_DISPLAY connects here.
    const std::filesystem::path& runtime_dir() const { return runtime_.path(); }
    // True once a client's connection waits in the socket's queue, where it stays
    // unanswered. False after limit.
    bool client_waiting(std::chrono::milliseconds limit) const;

private:
    TempFolder runtime_{"silent-wayland"};
    int fd_ = -1;
};

}  // namespace orvane::test
