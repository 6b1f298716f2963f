// The built program run as a process with no display: it keeps the drive awake
// headless, and ending it from outside between accesses leaves every file whole.
#include "tests/support/app_support.h"

#include <chrono>
#include <csignal>
#include <string_view>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr std::size_t keep_awake_file_size = 65538;

class HeadlessProgram : public AppDirectory {
protected:
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        AppDirectory::TearDown();
    }

    void start() {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=" && std::string_view(*e).substr(0, 16) != "WAYLAND_DISPLAY=")
                env_text.emplace_back(*e);
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = ORVANE_BINARY;
        char* argv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&child_, program.c_str(), nullptr, nullptr, argv, env.data()), 0);
    }

    bool running() { return waitpid(child_, nullptr, WNOHANG) == 0; }

    pid_t child_ = -1;
};

TEST_F(HeadlessProgram, FirstAccessAfterIntervalThenKilledBetweenAccesses) {
    write_whole_file("Orvane.ini", "1\r\n");
    const auto started = std::chrono::steady_clock::now();
    start();
    // Whole means the size of a finished rewrite; poll for it with a generous limit.
    std::error_code missing;
    while (std::filesystem::file_size("OrvaneF1.txt", missing) != keep_awake_file_size) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s) << "no whole first access";
        ASSERT_TRUE(running()) << "the program ended without a display";
        std::this_thread::sleep_for(5ms);
    }
    const auto first_access = std::chrono::steady_clock::now() - started;
    // With an interval of 1 the access falls between half a second and a second and
    // a half after arming; allow for a slow start.
    EXPECT_GT(first_access, 400ms);
    EXPECT_LT(first_access, 4s);

    // The next access is about a second away: the program is between accesses now.
    ASSERT_TRUE(running());
    ASSERT_EQ(kill(child_, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child_, &status, 0), child_);
    child_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status));

    const std::string first = read_whole_file("OrvaneF1.txt");
    ASSERT_EQ(first.size(), keep_awake_file_size);
    EXPECT_EQ(first.substr(keep_awake_file_size - 2), "\r\n");
    EXPECT_EQ(first.find_first_not_of("BCDEFGHIJKLMNOPQRSTUVWXYZ["), keep_awake_file_size - 2);
    for (const char* other : {"OrvaneF2.txt", "OrvaneF3.txt"}) {
        if (std::filesystem::exists(other)) {
            EXPECT_EQ(std::filesystem::file_size(other), keep_awake_file_size);
        }
    }
}

// Interval -1: an access on every pass, and the main loop, which no longer sleeps
// a fixed pause, still keeps its passes at least 23 ms apart. Counted from the
// rewrites the program closes, with nothing else to wake it (no display, no keys).
TEST_F(HeadlessProgram, EveryPassAccessesAndPassesStayApart) {
    write_whole_file("Orvane.ini", "-1\r\n");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_CLOSE_WRITE), 0);
    start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(running());
    kill(child_, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child_, &status, 0), child_);
    const auto lasted = std::chrono::steady_clock::now() - started;
    child_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "SIGTERM did not end it normally";

    long rewrites = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string_view(event->name).starts_with("OrvaneF")) ++rewrites;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    const long most = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count() / 23) + 2;
    EXPECT_GE(rewrites, 10) << "not an access on every pass";
    EXPECT_LE(rewrites, most) << "passes closer than 23 ms";
}

}  // namespace
