#include "tests/support/key_probe.h"

#include "tests/support/window_inspection.h"

#include <utility>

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

std::optional<std::vector<std::string>> KeyProbe::read_until(const std::string& last) {
    std::vector<std::string> lines;
    for (;;) {
        std::string line = read_line();
        if (line.empty()) return std::nullopt;
        if (line == last) return lines;
        lines.push_back(std::move(line));
    }
}

}  // namespace orvane::test
