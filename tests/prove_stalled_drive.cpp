// A drive that stops answering in the middle of a rewrite (a NAS gone away on a
// hard mount, a stalled USB bridge), played by the tests' own FUSE drive holding
// the program's writes until the test lets them go. A close request once the access
// has lasted 5 s ends the program at once with exit code 1: the window goes, the
// screen saver comes back, and one line on standard error says why. A shorter hang
// is waited for and leaves the file whole. Needs root and /dev/fuse.
#include <gtest/gtest.h>

#include "tests/support/fuse_drive.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_inspection.h"

#include <cstdio>
#include <memory>
#include <signal.h>
#include <thread>
#include <X11/keysym.h>

namespace {

using namespace orvane::test;
namespace fs = std::filesystem;

// The access must have lasted this long before a close request ends it at once.
constexpr auto answer_limit = 5s;

enum class Request { sigterm, sigint, close_button, key };

struct RequestCase {
    const char* name;
    Request request;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ProveStalledDrive : public ::testing::Test {
protected:
    ProveStalledDrive() : scratch_("stalled"), drive_(scratch_.path() / "drive") {}

    void SetUp() override {
        fs::create_directories(drive_);
        fuse_ = std::make_unique<FuseDrive>(drive_);
        if (!fuse_->mount_error().empty()) GTEST_SKIP() << fuse_->mount_error();
        // An access on every pass, each a rewrite the drive may hold.
        fuse_->put_file("Orvane.ini", "-1\n");
    }

    // Starts the program on the drive and holds its next write; when it was held.
    Clock::time_point hold_a_rewrite(ProgramRun& run) {
        const std::string why = run.start(drive_, 3);
        EXPECT_EQ(why, "");
        if (!why.empty()) return {};
        fuse_->hold_writes();
        EXPECT_TRUE(fuse_->wait_for_held_write(5s)) << "no write within 5 s";
        return Clock::now();
    }

    static void ask_to_close(ProgramRun& run, Request request) {
        switch (request) {
        case Request::sigterm: run.program->signal(SIGTERM); break;
        case Request::sigint: run.program->signal(SIGINT); break;
        case Request::close_button: send_close_request(run.observer->display(), run.window); break;
        case Request::key:
            run.observer->focus(run.window);
            run.observer->tap_key(XK_q);
            break;
        }
    }

    // The end without the drive: exit code 1 within a second of since (the close
    // request, or the moment the access had lasted 5 s), the window gone, the saver
    // back, and the one line that says why.
    void expect_ended_without_the_drive(ProgramRun& run, Clock::time_point since, const char* since_what) {
        const int code = run.program->wait_for_exit(3s);
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - since);
        ASSERT_NE(code, -1) << "still waiting for the drive 3 s after " << since_what;
        EXPECT_EQ(code, 1);
        EXPECT_LT(took.count(), 1000.0) << "the end waited for something";
        std::printf("stalled drive: ended %.0f ms after %s\n", took.count(), since_what);
        EXPECT_EQ(run.observer->find_window(run.program->pid(), 0ms), 0u) << "the window stayed";
        EXPECT_TRUE(run.saver_blanks_within(4s)) << "the screen saver did not come back";
        const std::string output = run.program->output();
        EXPECT_EQ(sanitizer_reports(output), "");
        EXPECT_EQ(run.output_lines(), 1u) << output.substr(0, 2000);
        EXPECT_NE(output.find("the drive did not answer"), std::string::npos) << output.substr(0, 2000);
    }

    TempFolder scratch_;
    fs::path drive_;
    std::unique_ptr<FuseDrive> fuse_;
};

class ProveStalledDriveRequest : public ProveStalledDrive, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ProveStalledDriveRequest, AfterFiveSecondsEndsAtOnceWithOne) {
    ProgramRun run;
    const auto held = hold_a_rewrite(run);
    if (HasFailure()) return;
    std::this_thread::sleep_until(held + answer_limit + 300ms);
    ASSERT_TRUE(run.program->running()) << "ended while the drive held the rewrite, before any close request";
    const auto asked = Clock::now();
    ask_to_close(run, GetParam().request);
    expect_ended_without_the_drive(run, asked, "the close request");
}

INSTANTIATE_TEST_SUITE_P(Requests, ProveStalledDriveRequest,
                         ::testing::Values(RequestCase{"sigterm", Request::sigterm},
                                           RequestCase{"sigint", Request::sigint},
                                           RequestCase{"close_button", Request::close_button},
                                           RequestCase{"key", Request::key}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProveStalledDrive, EarlierRequestEndsItOnceFiveSecondsHavePassed) {
    // Asked 1 s into the hang: waited for until the access has lasted 5 s, then ended.
    ProgramRun run;
    const auto held = hold_a_rewrite(run);
    if (HasFailure()) return;
    std::this_thread::sleep_until(held + 1s);
    run.program->signal(SIGTERM);
    std::this_thread::sleep_until(held + answer_limit - 500ms);
    ASSERT_TRUE(run.program->running()) << "ended before the access had lasted 5 s";
    expect_ended_without_the_drive(run, held + answer_limit, "the access had lasted 5 s");
}

TEST_F(ProveStalledDrive, ShorterHangIsWaitedForAndLeavesTheFileWhole) {
    ProgramRun run;
    const auto held = hold_a_rewrite(run);
    if (HasFailure()) return;
    std::this_thread::sleep_until(held + 500ms);
    run.program->signal(SIGTERM);
    std::this_thread::sleep_until(held + 2s);
    EXPECT_TRUE(run.program->running()) << "ended in the middle of a rewrite on a drive that answers";
    fuse_->release_writes();
    const int code = run.program->wait_for_exit(10s);
    ASSERT_NE(code, -1) << "no end within 10 s of the drive answering again";
    EXPECT_EQ(code, 0);
    for (const char* name : keep_awake_names) {
        const std::string bytes = fuse_->file(name).value_or("");
        EXPECT_EQ(bytes.size(), whole_file_size) << name;
        EXPECT_EQ(bytes.find_first_not_of("BCDEFGHIJKLMNOPQRSTUVWXYZ["), whole_file_size - 2) << name;
    }
    const std::string output = run.program->output();
    EXPECT_EQ(output, no_interval_line) << output.substr(0, 2000);
}

}  // namespace
