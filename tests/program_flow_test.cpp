// The end of the program: exit clean-ups newest first, the file layer's clean-up
// closing what is still open, and end_program's exit code.
#include "app/exit_cleanups.h"
#include "app/file_layer.h"
#include "app/program_flow.h"
#include "tests/support/app_directory.h"
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <string>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string ran;
void cleanup_a() { ran += "a"; }
void cleanup_b() { ran += "b"; }
void cleanup_c() { ran += "c"; }

TEST(ExitCleanups, NewestFirstEachOnce) {
    ran.clear();
    register_exit_cleanup(cleanup_a);
    register_exit_cleanup(cleanup_b);
    register_exit_cleanup(cleanup_a);
    register_exit_cleanup(cleanup_c);
    run_exit_cleanups();
    EXPECT_EQ(ran, "cba");
    run_exit_cleanups();
    EXPECT_EQ(ran, "cba") << "a clean-up ran twice";
}

// Registered before the first file is opened, so it must run after the file
// layer's clean-up: by then the stream left open is flushed and closed.
std::string seen_by_older_cleanup;
void read_unclosed_file() { seen_by_older_cleanup = read_file("left-open.txt"); }

class FileLayerCleanup : public AppDirectory {};

TEST_F(FileLayerCleanup, ClosesWhatIsStillOpen) {
    register_exit_cleanup(read_unclosed_file);
    // A failing open is a first use too: it registers the clean-up all the same.
    EXPECT_EQ(open_for_reading("missing.ini"), nullptr);
    std::FILE* file = open_for_rewrite("left-open.txt");
    ASSERT_NE(file, nullptr);
    std::fputs("still buffered", file);
    EXPECT_EQ(read_file("left-open.txt"), "") << "the stream is not fully buffered";
    run_exit_cleanups();
    EXPECT_EQ(seen_by_older_cleanup, "still buffered");
}

void announce_cleanup() { std::fputs("cleanup ran\n", stderr); }

TEST(EndProgram, RunsCleanupsThenExitsWithCode) {
    EXPECT_EXIT(
        {
            register_exit_cleanup(announce_cleanup);
            end_program(0);
        },
        ::testing::ExitedWithCode(0), "cleanup ran");
    EXPECT_EXIT(end_program(1), ::testing::ExitedWithCode(1), "");
}

}  // namespace
