// The built program run as a process with no display: it keeps the drive awake
// headless, and ending it from outside between accesses leaves every file whole.
#include "tests/support/app_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <thread>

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
        ASSERT_TRUE(child_.start({ORVANE_BINARY}, {}, {}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}));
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

}  // namespace
