// The built program on Wayland itself: sway, headless and without XWayland, started
// as an unprivileged user; the program's window must come up as an xdg-shell
// toplevel named orvane at 320 by 64, and a key typed with wtype must end it with
// exit code 0. No X server is reachable, so only the Wayland back-end can serve.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvane::test;

namespace {

namespace fs = std::filesystem;

class WaylandSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sway", "swaymsg", "wtype", "jq", "setpriv"})
            if (!have_command(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps test installs it)";
        dir_ = runtime_.path().string();
        ASSERT_FALSE(dir_.empty());
        std::vector<std::string> command;
        // sway refuses to run as root: a test run as root starts it as nobody.
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user nobody to run sway as";
            ASSERT_EQ(chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            command = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                       "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
        }
        ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
        std::ofstream(dir_ + "/config") << "xwayland disable\n";
        ASSERT_EQ(chmod((dir_ + "/config").c_str(), 0644), 0);
        command.insert(command.end(), {"sway", "-c", dir_ + "/config"});
        ChildProcess::Options options;
        options.cwd = dir_;
        options.output_file = dir_ + "/sway.log";
        options.environment = {{"XDG_RUNTIME_DIR", dir_},        {"HOME", dir_},
                               {"WLR_BACKENDS", "headless"},     {"WLR_RENDERER", "pixman"},
                               {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WAYLAND_DISPLAY", std::nullopt},
                               {"DISPLAY", std::nullopt}};
        ASSERT_TRUE(sway_.start(command, options));
        wait_for([&] { return find_sockets(); }, 20s);
        if (socket_.empty() || ipc_.empty()) {
            std::string tail = sway_.output();
            if (tail.size() > 600) tail = tail.substr(tail.size() - 600);
            GTEST_SKIP() << "sway did not start here: " << tail;
        }
    }

    void TearDown() override {
        program_.kill_now();
        if (sway_.running()) {
            sway_.signal(SIGTERM);
            sway_.wait_for_exit(5s);
        }
        sway_.kill_now();
    }

    // The compositor's socket and its IPC socket, once both are there.
    bool find_sockets() {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_, error)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket(error)) continue;
            if (name.starts_with("wayland-")) socket_ = name;
            if (name.starts_with("sway-ipc.")) ipc_ = entry.path().string();
        }
        return !socket_.empty() && !ipc_.empty();
    }

    EnvChanges client_environment() const {
        return {{"XDG_RUNTIME_DIR", dir_}, {"WAYLAND_DISPLAY", socket_}, {"DISPLAY", std::nullopt}};
    }

    // "app_id WIDTHxHEIGHT" of each xdg-shell window in sway's tree.
    std::string windows() const {
        const Outcome tree = run({"swaymsg", "-s", ipc_, "-t", "get_tree", "-r"}, {}, {}, 5s);
        if (tree.exit_code != 0) return {};
        fs::path file = fs::path(dir_) / "tree.json";
        write_file(file, tree.out);
        const Outcome found = run({"jq", "-r",
                                   R"jq(.. | objects | select(.shell? == "xdg_shell") | )jq"
                                   R"jq("\(.app_id) \(.window_rect.width)x\(.window_rect.height)")jq",
                                   file.string()},
                                  {}, {}, 5s);
        return found.exit_code == 0 ? found.out : std::string{};
    }

    TempFolder runtime_;
    TempFolder folder_;
    std::string dir_;
    std::string socket_;
    std::string ipc_;
    ChildProcess sway_;
    ChildProcess program_;
};

TEST_F(WaylandSmoke, OpensAsOrvaneAt320By64AndEndsOnATypedKey) {
    folder_.write("Orvane.ini", "3600\r\n");
    ASSERT_TRUE(program_.start({ORVANE}, {}, folder_.path(), client_environment()));
    std::string seen;
    EXPECT_TRUE(wait_for(
        [&] {
            seen = windows();
            return seen == "orvane 320x64\n";
        },
        5s))
        << "sway's windows: " << seen;
    // wtype's keyboard is the seat's only one: the window has it before the key
    // comes once the pause at its start is over.
    const Outcome typed = run({"wtype", "-s", "300", "a"}, client_environment(), {}, 10s);
    ASSERT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

}  // namespace
