#include "tests/support/session_bus.h"

#include "tests/support/wait.h"

#include <fstream>
#include <sstream>

namespace orvane::test {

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
    if (!daemon_.start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"})) return false;
    address_ = daemon_.read_line(10s);
    return !address_.empty();
}

bool FakeService::start(const std::string& bus_address, const std::string& log_path, const std::string& mode) {
    log_ = log_path;
    return service_.start({FAKE_SCREENSAVER_SERVICE, log_path, mode}, {}, {},
                          {{"DBUS_SESSION_BUS_ADDRESS", bus_address}}) &&
           service_.read_line(10s) == "ready";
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

bool FakeService::wait_for(const std::string& kind, LogLine* found, std::chrono::milliseconds timeout) const {
    return test::wait_for(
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

}  // namespace orvane::test
