// An Xvfb of the test's own and the test's connection to it. Test thread only.
//
//     orvane::test::XServer server(320, 240);        // or {1024, 768, {"-extension", "MIT-SHM"}}
//     ASSERT_TRUE(server.ok()) << server.error();
// The server picks its display number itself (-displayfd); no number is assumed.
// The server is killed when the object goes.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/x_types.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// An Xvfb with one screen of width by height at 24 bits, and a connection to it.
class XServer {
public:
    explicit XServer(int width = 1024, int height = 768, const std::vector<std::string>& extra_arguments = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& display_name() const { return name_; }
    Display* display() const { return display_; }
    pid_t pid() const { return server_.pid(); }
    // Closes the fixture's own connection first, then kills the server: for tests of
    // a program that loses its display.
    void kill_now();

private:
    ChildProcess server_;
    std::string name_;
    Display* display_ = nullptr;
    std::string error_;
};

}  // namespace orvane::test
