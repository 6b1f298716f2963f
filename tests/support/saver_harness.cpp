// The private session bus, the fake service's log and the X helpers of the
// screen-saver tests. Test thread only.
#include "tests/support/saver_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <fstream>
#include <sstream>

namespace saver_test {

bool PrivateSessionBus::start(const std::string& dir) {
  const std::string config = dir + "/session.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir="
                        << dir
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  // --print-address with no descriptor prints on standard output.
  if (!daemon_.start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"}))
    return false;
  address_ = daemon_.read_line(std::chrono::seconds(10));
  return !address_.empty();
}

bool FakeService::start(const std::string& bus_address, const std::string& log_path,
                        const std::string& mode) {
  log_ = log_path;
  return service_.start({FAKE_SCREENSAVER_SERVICE, log_path, mode}, {}, {},
                        {"DBUS_SESSION_BUS_ADDRESS=" + bus_address}) &&
         service_.read_line(std::chrono::seconds(10)) == "ready";
}

std::vector<LogLine> FakeService::lines() const {
  std::vector<LogLine> result;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    LogLine fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    result.push_back(fields);
  }
  return result;
}

bool FakeService::wait_for(const std::string& kind, LogLine* found,
                           std::chrono::milliseconds timeout) const {
  return x_fixture::wait_for(
      [&] {
        for (const LogLine& l : lines()) {
          if (!l.empty() && l[0] == kind) {
            if (found != nullptr) *found = l;
            return true;
          }
        }
        return false;
      },
      timeout);
}

int saver_state(Display* display) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  int state = -1;
  if (info != nullptr && XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
    state = info->state;
  }
  XFree(info);
  return state;
}

void set_one_second_saver(Display* display) {
  XSetScreenSaver(display, 1, 0, DontPreferBlanking, AllowExposures);
  XForceScreenSaver(display, ScreenSaverReset);
  XSync(display, False);
}

Window make_window(Display* display) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 64,
                                            0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

}  // namespace saver_test
