// The built program with its X connection through a proxy display in front of its
// own Xvfb: a slow link (ssh -X to a far machine; a starved machine is as slow), and
// a server that loses MIT-SHM's completion events. Each time the window comes and
// stays, the count on it keeps rising, and a key ends the program with exit code 0.
// The test looks at the window on the server itself, past the proxy.
#include <gtest/gtest.h>

#include "tests/support/display_proxy.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <X11/keysym.h>

namespace {

using namespace orvane::test;
namespace fs = std::filesystem;

// The program, an access on every pass, on a display in front of the test's server.
class ProveDisplayLink : public ::testing::Test {
protected:
    ProveDisplayLink() : scratch_("link"), drive_(scratch_.path() / "drive") {}

    // Starts it through a proxy with options and waits for its window on the server;
    // empty when it came, otherwise why not.
    std::string start(const DisplayProxy::Options& options, std::chrono::milliseconds window_limit) {
        if (!server_.ok()) return server_.error();
        proxy_ = std::make_unique<DisplayProxy>(server_.display_name(), options);
        if (!proxy_->ok()) return "no free display number for the proxy";
        observer_ = std::make_unique<Observer>(server_.display_name());
        fs::create_directories(drive_);
        write_file(drive_ / "Orvane.ini", "-1\n");
        const auto started = Clock::now();
        program_ = std::make_unique<BuiltProgram>(drive_, proxy_->name());
        window_ = observer_->find_window(program_->pid(), window_limit);
        if (window_ == 0) return "no window; output:\n" + program_->output();
        std::printf("display link: window after %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - started).count());
        return {};
    }

    // The window still there and its count rising, then a key ends it.
    void expect_live_window_and_key_end() {
        std::optional<long> first;
        wait_for([&] { return (first = observer_->read_count(window_)).has_value(); }, 10s);
        ASSERT_TRUE(first.has_value()) << "no count on the window; output:\n" << program_->output();
        EXPECT_TRUE(wait_for(
            [&] {
                const auto shown = observer_->read_count(window_);
                return shown && *shown > *first;
            },
            6s))
            << "the count stayed at " << observer_->read_count(window_).value_or(-1) << " from " << *first;
        EXPECT_TRUE(viewable(observer_->display(), window_)) << "the window was taken down";
        observer_->focus(window_);
        observer_->tap_key(XK_space);
        EXPECT_EQ(program_->wait_for_exit(10s), 0);
        // An access on every pass (-1) is said once at the start, and nothing else.
        const std::string output = program_->output();
        EXPECT_EQ(output, no_interval_line) << output.substr(0, 2000);
    }

    TempFolder scratch_;
    fs::path drive_;
    XServer server_;
    std::unique_ptr<DisplayProxy> proxy_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<BuiltProgram> program_;
    Window window_ = 0;
};

struct SlowLink {
    const char* name;
    std::chrono::milliseconds one_way_delay;
};

void PrintTo(const SlowLink& c, std::ostream* os) { *os << c.name; }

class ProveSlowDisplay : public ProveDisplayLink, public ::testing::WithParamInterface<SlowLink> {};

// Over TCP, as a remote display is reached: the start takes many round trips, each
// answered late, and is waited for as long as the answers come.
TEST_P(ProveSlowDisplay, WindowComesAndStaysAndAKeyEndsIt) {
    DisplayProxy::Options options;
    options.one_way_delay = GetParam().one_way_delay;
    ASSERT_EQ(start(options, 30s), "");
    expect_live_window_and_key_end();
    // MIT-SHM, which can not serve over TCP, declined without a connection of its own.
    EXPECT_EQ(proxy_->connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(RoundTrips, ProveSlowDisplay,
                         ::testing::Values(SlowLink{"ms200", 100ms}, SlowLink{"ms400", 200ms}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A server that never reports a shared-memory picture read (a local socket, so
// MIT-SHM serves): the pictures go on through XPutImage.
TEST_F(ProveDisplayLink, LostShmCompletionsLeaveThePictureLive) {
    ASSERT_TRUE(server_.ok()) << server_.error();
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    ASSERT_TRUE(XQueryExtension(server_.display(), "MIT-SHM", &opcode, &first_event, &first_error))
        << "the server has no MIT-SHM";
    DisplayProxy::Options options;
    options.tcp = false;
    options.dropped_event = first_event;  // ShmCompletion, the extension's only event
    ASSERT_EQ(start(options, 10s), "");
    expect_live_window_and_key_end();
    EXPECT_GT(proxy_->dropped(), 0) << "no completion was left out: MIT-SHM did not serve";
}

}  // namespace
