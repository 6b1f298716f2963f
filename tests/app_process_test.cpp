// The built program run as a process with no display: it keeps the drive awake
// headless, in the folder it is given or the one it is started in, says once on
// standard error what nothing else would show, and ending it from outside between
// accesses leaves every file whole. Its command line: what it answers, and what it
// refuses without writing anything.
#include "tests/support/app_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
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

    void start(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{ORVANE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
        options.output_file = output_.path() / "output";
        ASSERT_TRUE(child_.start(argv, options));
    }

    // What it wrote to standard output and error, once it holds line or after 5 s.
    std::string output_once_it_holds(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        std::string output;
        while ((output = child_.output()).find(line) == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return output;
    }

    bool running() { return child_.running(); }

    TempFolder output_;
    ChildProcess child_;
};

constexpr char no_display_line[] =
    "orvane: no display: running without a window; Ctrl+C or a termination signal ends it\n";
constexpr char no_interval_line[] =
    "orvane: Orvane.ini gives no interval: rewriting on every pass; write the seconds into Orvane.ini\n";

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

// Started from another folder with the drive's folder as its argument, as a
// service or `orvane /media/me/Disk &` does: the accesses land there and none
// here, and between them the program holds neither folder as its working
// directory, so the drive can be unmounted.
TEST_F(HeadlessProgram, FolderGivenIsWorkedInAndLetGoOfBetweenAccesses) {
    TempFolder drive("drive");
    drive.write("Orvane.ini", "1\n");
    start({drive.path().string()});
    std::error_code missing;
    const auto started = std::chrono::steady_clock::now();
    while (std::filesystem::file_size(drive.path() / "OrvaneF1.txt", missing) != keep_awake_file_size) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s) << "no whole first access in the folder given";
        ASSERT_TRUE(running());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child_.pid()) + "/cwd"), "/");
    child_.signal(SIGTERM);
    EXPECT_EQ(child_.wait_for_exit(10s), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir())) << "written in the folder it was started in";
    EXPECT_EQ(child_.output(), no_display_line) << "said more than that there is no display";
}

// Without a window and without an interval nothing shows what the program is
// doing: each is said once, at start; the behaviour stays as it was.
TEST_F(HeadlessProgram, NoIntervalIsSaidOnceAtStart) {
    // Columns: what Orvane.ini holds (nullptr: there is none), whether the interval
    // reads as 0 or less.
    const struct {
        const char* holds;
        bool no_interval;
    } cases[] = {{nullptr, true}, {"", true}, {"0\n", true}, {"-5\n", true}, {"abc\n", true}, {"3600\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds == nullptr ? "no Orvane.ini" : c.holds);
        std::filesystem::remove("Orvane.ini");
        if (c.holds != nullptr) write_file("Orvane.ini", c.holds);
        start();
        const std::string output = output_once_it_holds(no_display_line);
        child_.signal(SIGTERM);
        EXPECT_EQ(child_.wait_for_exit(10s), 0);
        EXPECT_EQ(output, c.no_interval ? std::string(no_interval_line) + no_display_line : no_display_line);
    }
}

// Whatever it only answers or refuses, it answers before it reads or writes
// anything: no keep-awake file here or in a folder named, no settings read.
TEST(ProgramCommandLine, AnswersOrRefusesWithoutWritingAnything) {
    TempFolder here("here");
    TempFolder named("named");
    std::ofstream(here.path() / "a-file") << "x";
    // Columns: the arguments, the exit code, a word of standard output, a word of
    // the one line on standard error ("" for none).
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        const char* out_holds;
        const char* err_holds;
    } cases[] = {
        {{"--help"}, 0, "Usage: orvane [FOLDER]", ""},
        {{"-h", named.path().string()}, 0, "Orvane.ini", ""},
        {{"--version"}, 0, "orvane " ORVANE_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{named.path().string(), "-x"}, 2, "", "unknown option -x"},
        {{named.path().string(), here.path().string()}, 2, "", "one folder"},
        {{(named.path() / "missing").string()}, 2, "", "no such folder"},
        {{"a-file"}, 2, "", "not a folder"},
        {{""}, 2, "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> argv{ORVANE_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Outcome o = run(argv, {{"DISPLAY", std::nullopt}}, here.path(), 10s);
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        EXPECT_NE(o.out.find(c.out_holds), std::string::npos) << o.out;
        if (*c.out_holds == '\0') {
            EXPECT_EQ(o.out, "");
        }
        if (*c.err_holds == '\0') {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(o.err.rfind("orvane: ", 0), 0U) << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
            EXPECT_NE(o.err.find(c.err_holds), std::string::npos) << o.err;
        }
        EXPECT_TRUE(std::filesystem::is_empty(named.path())) << "written in the folder named";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here.path()), {}), 1) << "written here";
    }
}

}  // namespace
