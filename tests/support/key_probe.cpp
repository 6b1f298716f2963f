#include "tests/support/key_probe.h"

#include "tests/support/window_inspection.h"

namespace orvane::test {

bool KeyProbe::start(const std::string& path, const std::string& display_name, const EnvChanges& environment) {
    // Under ThreadSanitizer a race in the probe ends it, so the test sees it fail.
    EnvChanges entries = {{"TSAN_OPTIONS", "halt_on_error=1"}};
    for (const auto& [name, value] : environment) entries[name] = value;
    if (!program_.start({path}, display_name, {}, entries)) {
        error_ = "the probe did not start";
        return false;
    }
    if (program_.read_line(10s) != "ready") {
        error_ = "the probe did not open its screen";
        return false;
    }
    return true;
}

bool KeyProbe::focus(Display* display) {
    const Window window = wait_for_window(display, program_.pid());
    if (window == 0) {
        error_ = "no window of the probe";
        return false;
    }
    if (!focus_window(display, window)) {
        error_ = "the probe's window did not take the focus";
        return false;
    }
    return true;
}

}  // namespace orvane::test
