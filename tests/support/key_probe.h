// The key probe (tests/probes/key_probe.cpp) on a test's server: started, its
// "ready" read, its window found and focused, its lines read. Test thread only.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/x_types.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

class KeyProbe {
public:
    // environment: extra variables for the probe.
    bool start(const std::string& path, const std::string& display_name, const EnvChanges& environment = {});
    bool focus(Display* display);
    std::string read_line(std::chrono::milliseconds timeout = 5s) { return program_.read_line(timeout); }
    // The lines before the first that is last; nothing when the probe goes quiet
    // before it.
    std::optional<std::vector<std::string>> read_until(const std::string& last);
    pid_t pid() const { return program_.pid(); }
    const std::string& error() const { return error_; }

private:
    ChildProcess program_;
    std::string error_;
};

}  // namespace orvane::test
