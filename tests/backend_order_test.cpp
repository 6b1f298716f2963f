// Which window systems open_screen tries, and in which order, for the environments
// a Linux session has: Wayland first under a compositor, X11 alone without one, and
// ORVANE_WINDOW_SYSTEM taking one alone.
#include <gtest/gtest.h>

#include "screen/posix/backend_order.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace orvane::screen;

namespace {

// Only the first count entries of systems are copied, so what lies beyond count never reaches a
// comparison, and the vectors must agree in length as well as in order.
std::vector<WindowSystem> order_of(const char* forced, bool wayland_session) {
    const WindowSystemOrder order = window_system_order(forced, wayland_session);
    return {order.systems.begin(), order.systems.begin() + order.count};
}

TEST(BackendOrder, WaylandFirstInAWaylandSessionAndOneWindowSystemWhenForced) {
    using enum WindowSystem;
    struct Case {
        const char* forced;
        bool wayland_session;
        std::vector<WindowSystem> order;
    };
    // Null, "" and the unknown "gdi" all leave the choice to the session. The "X11" row has no
    // Wayland session, so {x11} is the answer whether that name is matched or ignored.
    const Case cases[] = {
        {nullptr, true, {wayland, x11}}, {nullptr, false, {x11}},      {"x11", true, {x11}},
        {"x11", false, {x11}},           {"wayland", true, {wayland}}, {"wayland", false, {wayland}},
        {"", true, {wayland, x11}},      {"X11", false, {x11}},        {"gdi", true, {wayland, x11}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_of(c.forced, c.wayland_session), c.order)
            << (c.forced != nullptr ? c.forced : "unset") << ", wayland session " << c.wayland_session;
    }
}

TEST(BackendOrder, AWaylandSessionIsNamedOrHasTheDefaultSocket) {
    orvane::test::TempFolder runtime;
    ASSERT_FALSE(runtime.path().empty());
    const std::string dir = runtime.path().string();
    // A name that is not empty is enough by itself: no runtime folder is given here, and no socket
    // has been made for either name.
    EXPECT_TRUE(wayland_session_named("wayland-1", nullptr));
    EXPECT_TRUE(wayland_session_named("/run/user/1000/wayland-0", dir.c_str()));
    // An empty name counts as none, and the folder holds no wayland-0 yet to decide otherwise.
    EXPECT_FALSE(wayland_session_named("", dir.c_str()));
    EXPECT_FALSE(wayland_session_named(nullptr, nullptr));
    EXPECT_FALSE(wayland_session_named(nullptr, dir.c_str()));
    // A plain file of that name is no compositor.
    runtime.write("wayland-0", "");
    EXPECT_FALSE(wayland_session_named(nullptr, dir.c_str()));
    // bind fails with EADDRINUSE on a path that exists, so the plain file has to go first.
    ASSERT_EQ(unlink((dir + "/wayland-0").c_str()), 0);

    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir + "/wayland-0";
    // Strictly less keeps one byte for the terminating zero, which copy does not write; it comes
    // from the zeroed address.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // bind creates the socket file. Nothing listens on it, so the answer below must not depend on
    // a connection succeeding.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(wayland_session_named(nullptr, dir.c_str()));
    close(fd);
}

}  // namespace
