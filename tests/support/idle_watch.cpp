#include "tests/support/idle_watch.h"

#include "tests/support/wait.h"

#include <filesystem>

namespace orvane::test {

bool IdleWatch::start(const WaylandCompositor& compositor, int seconds) {
    if (!have_command("swayidle")) {
        error_ = "swayidle is not installed (scripts/install-deps test installs it)";
        return false;
    }
    ChildProcess::Options options;
    options.environment = compositor.client_environment();
    options.output_file = folder_.path() / "swayidle.log";
    const std::string mark = (folder_.path() / "idle").string();
    if (!process_.start({"swayidle", "-w", "timeout", std::to_string(seconds), "touch '" + mark + "'"}, options)) {
        error_ = "swayidle did not start";
        return false;
    }
    // It registers its timeout at once; one that gives up (no idle protocol) ends.
    if (wait_for([&] { return !process_.running(); }, 300ms)) {
        error_ = "swayidle ended: " + process_.output();
        return false;
    }
    return true;
}

bool IdleWatch::fired() const { return std::filesystem::exists(folder_.path() / "idle"); }

bool IdleWatch::fires_within(std::chrono::milliseconds limit) const {
    return wait_for([&] { return fired(); }, limit);
}

}  // namespace orvane::test
