// The built program run as a process with no display: it keeps the drive awake
// headless, and ending it from outside between accesses leaves every file whole.
#include "tests/support/app_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <string_view>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

constexpr std::size_t keep_awake_file_size = 65538;

class HeadlessProgram : public AppDirectory {
protected:
    void TearDown() override {
        child_.kill_now();
        AppDirectory::TearDown();
    }

    void start() {
        ASSERT_TRUE(
            child_.start({ORVANE_BINARY}, {}, {}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}));
    }

    bool running() { return child_.running(); }

    ChildProcess child_;
};

TEST_F(HeadlessProgram, FirstAccessAfterIntervalThenKilledBetweenAccesses) {
    write_file("Orvane.ini", "1\r\n");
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
    child_.signal(SIGKILL);
    EXPECT_EQ(child_.wait_for_exit(10s), 128 + SIGKILL);

    const std::string first = read_file("OrvaneF1.txt");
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
    write_file("Orvane.ini", "-1\r\n");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_CLOSE_WRITE), 0);
    start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(running());
    child_.signal(SIGTERM);
    const int code = child_.wait_for_exit(10s);
    const auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(code, 0) << "SIGTERM did not end it normally";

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
