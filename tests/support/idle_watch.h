// Whether a Wayland compositor counts its seat as idle: swayidle run against it with
// one timeout, whose command leaves a file behind when the timeout fires. What holds
// the idle off (an idle inhibitor of a visible window) keeps the file away. Test
// thread only.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wayland_compositor.h"

#include <chrono>
#include <string>

namespace orvane::test {

class IdleWatch {
public:
    // Starts swayidle -w timeout <seconds> against the compositor. False, with why
    // in error(), when swayidle is not there or did not start.
    bool start(const WaylandCompositor& compositor, int seconds);
    const std::string& error() const { return error_; }
    // Whether the timeout fired, now or within the limit.
    bool fired() const;
    bool fires_within(std::chrono::milliseconds limit) const;
    // What swayidle printed (its complaints, when it gave up).
    std::string output() const { return process_.output(); }

private:
    TempFolder folder_{"idle"};
    ChildProcess process_;
    std::string error_;
};

}  // namespace orvane::test
