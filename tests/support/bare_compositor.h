// A Wayland compositor of the test's own that offers too little for a window: its
// socket, wayland-0, in a runtime folder of its own, serves the registry with
// wl_compositor and with wl_shm or xdg-shell's xdg_wm_base, not both, and answers
// nothing else. Served by a forked copy of the test process (libwayland-server),
// killed when the object goes. Test thread only.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <filesystem>

namespace orvane::test {

class BareCompositor {
public:
    enum class Offers { no_xdg_shell, no_shm };
    explicit BareCompositor(Offers offers);
    ~BareCompositor();
    BareCompositor(const BareCompositor&) = delete;
    BareCompositor& operator=(const BareCompositor&) = delete;
    // False when its socket could not be made or its server not started.
    bool ok() const { return ok_; }
    // For XDG_RUNTIME_DIR: a client given no WAYLAND_DISPLAY connects here.
    const std::filesystem::path& runtime_dir() const { return runtime_.path(); }

private:
    TempFolder runtime_{"bare-wayland"};
    ChildProcess server_;
    bool ok_ = false;
};

}  // namespace orvane::test
