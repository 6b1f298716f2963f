// Faults that need root to stage: the program's drive a 1 MiB tmpfs that fills up
// while it runs, then gets room again. Skipped, with the reason, where the test can
// not mount.
#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/statvfs.h>

namespace {

using namespace orvane::test;
namespace fs = std::filesystem;

// Only the rewrites that fitted whole count, and row 8 says that the drive is full;
// once there is room, every rewrite counts again and row 8 is blank.
TEST(ProveRootFaults, DriveFullCountsTheWholeRewritesAndRecovers) {
    TempFolder scratch("full");
    const fs::path drive = scratch.path() / "drive";
    const std::string why = mount_tmpfs(drive, 1024);
    if (!why.empty()) GTEST_SKIP() << why;
    write_file(drive / "Orvane.ini", "-1\n");

    // Leave room for one and a half files: from then on every third rewrite or so
    // runs out of space part way.
    struct statvfs space {};
    ASSERT_EQ(statvfs(drive.c_str(), &space), 0);
    const auto free_bytes = static_cast<long>(space.f_bavail * space.f_bsize);
    {
        std::ofstream filler(drive / "filler", std::ios::binary);
        filler << std::string(static_cast<std::size_t>(std::max(0L, free_bytes - 100 * 1024)), 'x');
    }

    ProgramRun run;
    ASSERT_EQ(run.start(drive, 10), "");
    FileWatcher watcher(drive, nullptr);  // short files are what a full drive leaves
    const auto row_8_says = [&](const std::string& text) {
        return wait_for([&] { return run.observer->read_row(run.window, 8).rfind(" " + text, 0) == 0; }, 5s);
    };
    EXPECT_TRUE(row_8_says("Drive is full since ")) << run.observer->read_row(run.window, 8);
    // One file fits whole again and again: its rewrites count, the others do not.
    EXPECT_TRUE(run.count_rises(5)) << "the whole rewrites on a full drive were not counted";
    const CountSample full = sample_counts(*run.program, *run.counter, *run.observer, run.window, nullptr);
    EXPECT_LT(full.shown, full.rewrites) << "rewrites that did not fit were counted";
    EXPECT_EQ(full.fault, "");
    EXPECT_LT(full.files_whole, 3) << "the drive was not full after all";

    fs::remove(drive / "filler");
    ASSERT_TRUE(run.counter->wait_for(run.counter->total() + 6, 10s)) << "no rewrite once there was room";
    const CountSample room = sample_counts(*run.program, *run.counter, *run.observer, run.window, nullptr);
    EXPECT_GE(room.files_whole, 2) << "the files did not become whole again";
    EXPECT_TRUE(row_8_says(std::string(39, ' '))) << run.observer->read_row(run.window, 8);
    // From now on every rewrite counts.
    ASSERT_TRUE(run.counter->wait_for(run.counter->total() + 10, 10s));
    const CountSample later = sample_counts(*run.program, *run.counter, *run.observer, run.window, nullptr);
    // Either sample may fall between a rewrite's close and its count on screen.
    EXPECT_LE(std::abs((later.shown - room.shown) - (later.rewrites - room.rewrites)), 1)
        << "shown " << room.shown << " then " << later.shown << ", rewrites " << room.rewrites << " then "
        << later.rewrites;

    run.program->signal(SIGTERM);
    const int code = run.program->wait_for_exit(10s);
    ASSERT_NE(code, -1) << "no end within 10 s of a close request";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(run.saver_blanks_within(4s)) << "the screen saver did not come back";
    const std::string output = run.program->output();
    EXPECT_EQ(sanitizer_reports(output), "");
    EXPECT_LE(run.output_lines(), 3u) << "a failure is told once, not at every access:\n" << output.substr(0, 2000);
    watcher.finish();
    const auto faults = watcher.faults();
    EXPECT_TRUE(faults.empty()) << faults.front();
    for (const char* name : keep_awake_names) {
        const FileView view = read_keep_awake_file(drive / name);
        EXPECT_TRUE(view.size == whole_file_size && view.fault.empty()) << name << ": " << view.size << " bytes";
    }
}

}  // namespace
