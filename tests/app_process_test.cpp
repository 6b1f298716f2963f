// The built program run as a process with no display: it keeps the drive awake
// headless, and ending it from outside between accesses leaves every file whole.
#include "tests/support/app_support.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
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

}  // namespace
