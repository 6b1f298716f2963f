// A session bus of the test's own, and the fake screen-saver service on it
// (tests/probes/fake_screensaver_service.cpp) with its log. Test thread only.
#pragma once

#include "tests/support/child_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace orvane::test {

// A dbus-daemon of the test's own, listening in dir, with a configuration that
// serves no activatable services, so that only what the test starts is on the bus.
class PrivateSessionBus {
public:
    bool start(const std::string& dir);
    const std::string& address() const { return address_; }
    // Stops the daemon (SIGSTOP), so that it takes connections and never answers, or
    // lets it go on again.
    void stop() { daemon_.stop(); }
    void resume() { daemon_.resume(); }

private:
    ChildProcess daemon_;
    std::string address_;
};

// One line of the fake service's log, split at its tabs.
using LogLine = std::vector<std::string>;

// The fake screen-saver service on the bus at bus_address; mode as its usage says.
class FakeService {
public:
    bool start(const std::string& bus_address, const std::string& log_path, const std::string& mode);
    std::vector<LogLine> lines() const;
    // The first line whose first field is kind, waiting up to timeout for it.
    bool wait_for(const std::string& kind, LogLine* found, std::chrono::milliseconds timeout = 5s) const;

private:
    ChildProcess service_;
    std::string log_;
};

}  // namespace orvane::test
