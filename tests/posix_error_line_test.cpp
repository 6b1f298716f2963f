// The program's line on standard error, with a pipe as standard error: a pipe with
// room takes the line whole, and a full one (a reader that never reads) must not
// hold up the thread that writes it.
#include <gtest/gtest.h>

#include "common/error_line.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>

using orvane::write_error_line;
using namespace std::chrono_literals;

namespace {

constexpr char line[] = "orvane: a line for the test\n";

// A pipe put in place of standard error for the test's length.
class ErrorPipe : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        saved_ = dup(STDERR_FILENO);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(dup2(pipe_[1], STDERR_FILENO), STDERR_FILENO);
    }
    void TearDown() override {
        if (saved_ >= 0) dup2(saved_, STDERR_FILENO);
        for (const int fd : {saved_, pipe_[0], pipe_[1]}) {
            if (fd >= 0) close(fd);
        }
    }

    // Everything in the pipe now.
    std::string drain() {
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(ErrorPipe, RoomForTheLineTakesItWhole) {
    write_error_line(line);
    EXPECT_EQ(drain(), line);
}

TEST_F(ErrorPipe, FullPipeDropsTheLineAtOnce) {
    // Filled without waiting, then handed over blocking, as a launcher's pipe is.
    ASSERT_EQ(fcntl(pipe_[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(pipe_[1], block.data(), block.size()) > 0) {}
    ASSERT_EQ(fcntl(pipe_[1], F_SETFL, 0), 0);

    auto written = std::async(std::launch::async, [] { write_error_line(line); });
    const bool returned = written.wait_for(2s) == std::future_status::ready;
    // A write that waits for room is let go by emptying the pipe, so that the test
    // ends either way.
    const std::string text = drain();
    written.wait();
    EXPECT_TRUE(returned) << "write_error_line waited for room in a full pipe";
    EXPECT_EQ(text.find("orvane"), std::string::npos) << "the line went into a pipe that had no room";
}

}  // namespace
