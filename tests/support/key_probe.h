// The key probe (tests/probes/key_probe.cpp) on a test's server: started, its
// "ready" read, its window found and focused, its lines read. Test thread only.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/x_types.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace orvane::test {

class KeyProbe {
public:
    // environment: extra variables for the probe.
    bool start(const std::string& path, const std::string& display_name, const EnvChanges& environment = {});
    bool focus(Display* display);
    std::string read_line(std::chrono::milliseconds timeout = 5s) { return program_.read_line(timeout); }
    pid_t pid() const { return program_.pid(); }
    const std::string& error() const { return error_; }

private:
    ChildProcess program_;
    std::string error_;
};

}  // namespace orvane::test
