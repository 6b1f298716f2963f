// The screen kept awake on a Wayland compositor: under sway (headless, as an
// unprivileged user, XWayland disabled) a swayidle timeout of 3 s does not fire
// while Orvane runs, and fires once it has ended, by a key or by kill -9, whose
// inhibitor the compositor drops with the client.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/idle_watch.h"
#include "tests/support/sway_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wayland_compositor.h"

#include <csignal>
#include <optional>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

constexpr int idle_seconds = 3;

class WaylandIdle : public testing::Test {
protected:
    void SetUp() override {
#if !ORVANE_WAYLAND_BACKEND
        GTEST_SKIP() << "this build has no Wayland back-end (screen/wayland/)";
#endif
        if (!sway_.start_sway()) GTEST_SKIP() << sway_.error();
        folder_.write("Orvane.ini", "3600\r\n");
        ASSERT_TRUE(program_.start({ORVANE}, "", folder_.path(), sway_.client_environment()));
        // The inhibitor holds once the window is mapped; the watch starts after.
        const std::optional<SwayView> view =
            wait_for_view(sway_, {.app_id = "orvane", .pid = 0}, [](const SwayView& v) { return v.visible; });
        ASSERT_TRUE(view && view->visible) << "no view with app_id orvane in sway's tree";
        ASSERT_TRUE(idle_.start(sway_, idle_seconds)) << idle_.error();
    }

    WaylandCompositor sway_;
    TempFolder folder_;
    ChildProcess program_;
    IdleWatch idle_;
};

TEST_F(WaylandIdle, TimeoutDoesNotFireWhileItRunsAndFiresAfterKillNine) {
    EXPECT_FALSE(idle_.fires_within(std::chrono::seconds(idle_seconds) + 1500ms))
        << "the idle timeout fired with Orvane running";
    program_.signal(SIGKILL);
    EXPECT_EQ(program_.wait_for_exit(5s), 128 + SIGKILL);
    EXPECT_TRUE(idle_.fires_within(std::chrono::seconds(idle_seconds) + 2s))
        << "the idle timeout never fired after kill -9: " << idle_.output();
}

TEST_F(WaylandIdle, TimeoutFiresAfterItEnds) {
    EXPECT_FALSE(idle_.fires_within(1s));
    ASSERT_TRUE(sway_.keyboard().run("AC01")) << sway_.keyboard().error();
    ASSERT_EQ(program_.wait_for_exit(5s), 0);
    EXPECT_TRUE(idle_.fires_within(std::chrono::seconds(idle_seconds) + 2s))
        << "the idle timeout never fired after the end: " << idle_.output();
}

}  // namespace
