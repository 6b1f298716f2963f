// Soak: the built program under its own Xvfb with a negative interval, so that
// every pass of its main loop makes an access, for a fixed number of accesses
// (PROVE_SOAK_ACCESSES, 300 unless told; scripts/prove-long asks for 20,000).
// Throughout: the count on screen equals the number of rewrites, every keep-awake
// file is whole whenever a reader looks (or being rewritten), and memory and open
// descriptors stay flat from the early samples to the late ones.
#include <gtest/gtest.h>

#include "tests/support/process_inspection.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <signal.h>

namespace {

using namespace orvane::test;

struct Usage {
    long rss_kib = 0;  // median of the samples
    int fds_min = 0;
    int fds_max = 0;
};

// A dozen samples a few milliseconds apart, so that one taken in the middle of an
// access (a keep-awake file open, the payload allocated) does not decide alone.
Usage sample_usage(pid_t pid) {
    std::vector<long> rss;
    Usage usage{0, 1 << 30, 0};
    for (int i = 0; i < 12; ++i) {
        rss.push_back(resident_kib(pid));
        const int fds = open_descriptors(pid);
        usage.fds_min = std::min(usage.fds_min, fds);
        usage.fds_max = std::max(usage.fds_max, fds);
        std::this_thread::sleep_for(7ms);
    }
    std::sort(rss.begin(), rss.end());
    usage.rss_kib = rss[rss.size() / 2];
    return usage;
}

long wanted_accesses() {
    const char* text = std::getenv("PROVE_SOAK_ACCESSES");
    const long wanted = text != nullptr ? std::strtol(text, nullptr, 10) : 300;
    return std::max(wanted, 60L);
}

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// Xvfb's arguments: as it comes (the shared-memory back-end presents), and without
// MIT-SHM (the XPutImage back-end presents).
struct Server {
    const char* name;
    std::vector<std::string> arguments;
};

class ProveSoak : public ::testing::TestWithParam<Server> {};

TEST_P(ProveSoak, CountsEveryAccessWithFilesWholeAndMemoryFlat) {
    const long accesses = wanted_accesses();
    TempFolder scratch("soak");
    const auto drive = scratch.path() / "drive";
    std::filesystem::create_directory(drive);
    write_file(drive / "Orvane.ini", "-1\r\n");

    ProgramRun run(GetParam().arguments);
    const std::string failure = run.start(drive, 0);
    ASSERT_EQ(failure, "");
    FileWatcher watcher(drive, run.counter.get());
    BuiltProgram& program = *run.program;
    RewriteCounter& counter = *run.counter;
    Observer& observer = *run.observer;
    const Window window = run.window;

    // Per-access pace is about 25 ms; a generous limit still ends a hung program.
    const auto limit = std::chrono::milliseconds(10'000 + accesses * 200);
    const auto started = Clock::now();
    ASSERT_TRUE(counter.wait_for(30, limit)) << "fewer than 30 accesses\n" << program.output();
    const Usage early = sample_usage(program.pid());

    int samples = 0;
    int worst_attempts = 0;
    const long step = std::max(accesses / 40, 20L);
    for (long next = 60; next < accesses; next += step) {
        ASSERT_TRUE(counter.wait_for(next, limit)) << "stalled at " << counter.total() << " accesses";
        const CountSample sample = sample_counts(program, counter, observer, window, &watcher);
        ++samples;
        worst_attempts = std::max(worst_attempts, sample.attempts);
        ASSERT_EQ(sample.shown, sample.rewrites) << "count on screen after " << sample.attempts << " looks";
        EXPECT_EQ(sample.fault, "");
        EXPECT_EQ(sample.files_present, 3);
        EXPECT_GE(sample.files_whole, sample.files_present - 1) << "more than one file short at once";
    }
    ASSERT_TRUE(counter.wait_for(accesses, limit));
    const Usage late = sample_usage(program.pid());
    const CountSample last = sample_counts(program, counter, observer, window, &watcher);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(last.shown, last.rewrites);

    program.signal(SIGTERM);  // a close request: the normal end
    const int code = program.wait_for_exit(10s);
    watcher.finish();
    ASSERT_NE(code, -1) << "did not end on SIGTERM";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(program.output(), no_interval_line) << "printed in normal use";
    EXPECT_FALSE(counter.overflowed());
    const auto faults = watcher.faults();
    EXPECT_TRUE(faults.empty()) << faults.front();
    for (const char* name : keep_awake_names) {
        const FileView view = read_keep_awake_file(drive / name);
        EXPECT_TRUE(view.exists && view.size == whole_file_size && view.fault.empty())
            << name << " after the end: " << view.size << " bytes " << view.fault;
    }

    // Each access allocates and frees the 64 KiB payload and the 4 KiB read-back: a
    // leak of either shows as megabytes over a few hundred accesses. The margin
    // allows for the allocator settling; the sanitizers' own allocators hold freed
    // memory back on purpose, so there the figure is shown but not judged.
    const long growth = late.rss_kib - early.rss_kib;
    if (!sanitized_build()) {
        EXPECT_LE(growth, 1024 + early.rss_kib / 20) << "resident memory grew";
    }
    // Between accesses the program holds only its own descriptors; an access adds
    // two for a moment (the folder and one file), which a sample may or may not catch.
    EXPECT_LE(late.fds_min, early.fds_min) << "descriptors leak";
    EXPECT_LE(late.fds_max, early.fds_min + 2) << "descriptors leak";

    std::printf(
        "soak (%s): %ld accesses in %.1f s (%.1f a second); count on screen = rewrites at %d samples "
        "(at most %d looks each)\n",
        GetParam().name, last.rewrites, seconds, static_cast<double>(last.rewrites) / seconds, samples + 1,
        worst_attempts);
    std::printf(
        "soak (%s): VmRSS %ld KiB after 30 accesses, %ld KiB at the end (%+ld KiB); "
        "descriptors %d-%d, then %d-%d\n",
        GetParam().name, early.rss_kib, late.rss_kib, growth, early.fds_min, early.fds_max, late.fds_min, late.fds_max);
    std::printf("soak (%s): reader looked at a file %ld times, %ld of them mid-rewrite, %zu faults\n", GetParam().name,
                watcher.reads(), watcher.short_reads(), faults.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, ProveSoak,
                         ::testing::Values(Server{"shared memory", {}}, Server{"put image", {"-extension", "MIT-SHM"}}),
                         [](const ::testing::TestParamInfo<Server>& param) {
                             return param.index == 0 ? std::string("SharedMemory") : std::string("PutImage");
                         });

}  // namespace
