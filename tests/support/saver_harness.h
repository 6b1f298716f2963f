// Support for the screen-saver tests and the window benchmark, beside the shared
// Xvfb fixture (tests/x_server.h): a private session bus, the fake screen-saver
// service and its log, the saver's state and the close request. Test thread only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/x_server.h"

namespace saver_test {

// A dbus-daemon of the test's own, listening in dir, with a configuration that
// serves no activatable services, so that only what the test starts is on the bus.
class PrivateSessionBus {
 public:
  bool start(const std::string& dir);
  const std::string& address() const { return address_; }
  pid_t pid() const { return daemon_.pid(); }

 private:
  x_fixture::Program daemon_;
  std::string address_;
};

// One line of the fake service's log, split at its tabs.
using LogLine = std::vector<std::string>;

// The fake screen-saver service (tests/fake_screensaver_service.cpp) on the bus at
// bus_address; mode as its usage says.
class FakeService {
 public:
  bool start(const std::string& bus_address, const std::string& log_path, const std::string& mode);
  std::vector<LogLine> lines() const;
  // The first line whose first field is kind, waiting up to timeout for it.
  bool wait_for(const std::string& kind, LogLine* found,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  x_fixture::Program service_;
  std::string log_;
};

// The state the MIT-SCREEN-SAVER extension reports (ScreenSaverOff, ScreenSaverOn).
int saver_state(Display* display);

// Sets the server's saver to come on after one second without input, and wakes
// it. Only for a test's own server: the setting outlives the connection.
void set_one_second_saver(Display* display);

// A top-level window of this connection, mapped, for the hold to name.
Window make_window(Display* display);


}  // namespace saver_test
