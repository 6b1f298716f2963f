#include "app/exit_cleanups.h"

#include <array>
#include <cstddef>

namespace orvane {

namespace {

// Only a handful of facilities ever register (the screen and the file layer), so
// a small fixed list is enough and registering can never fail for want of memory.
constexpr std::size_t max_cleanups = 8;
std::array<exit_cleanup, max_cleanups> cleanups{};
std::size_t cleanup_count = 0;

}  // namespace

void register_exit_cleanup(exit_cleanup cleanup) {
    if (cleanup == nullptr) return;
    for (std::size_t i = 0; i < cleanup_count; ++i)
        if (cleanups[i] == cleanup) return;
    if (cleanup_count < cleanups.size()) cleanups[cleanup_count++] = cleanup;
}

void run_exit_cleanups() {
    while (cleanup_count > 0) {
        // Taken off the list before it runs, so a clean-up that ends up here
        // again does not run twice.
        const exit_cleanup cleanup = cleanups[--cleanup_count];
        cleanup();
    }
}

}  // namespace orvane
