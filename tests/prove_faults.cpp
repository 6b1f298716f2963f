// Faults while the built program runs under its own Xvfb (or sway) with an access
// on every pass: its working directory removed or made read-only, planted names
// that are no plain files, the X server killed or stopped, its X connection killed
// from the server side, the Wayland compositor killed; peers that take a
// connection and never answer (a stopped session bus, a silent display, a silent
// Wayland compositor), and a compositor that offers too little for a window.
// Each time: no crash, no hang, the count rising where the accesses reach the
// drive and standing still, with row 8 saying why, where they do not; the files
// whole, the screen saver back where the server survives.
#include <gtest/gtest.h>

#include "tests/support/bare_compositor.h"
#include "tests/support/process_inspection.h"
#include "tests/support/program_run.h"
#include "tests/support/session_bus.h"
#include "tests/support/silent_compositor.h"
#include "tests/support/silent_display.h"
#include "tests/support/sway_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/wayland_compositor.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orvane::test;
namespace fs = std::filesystem;

// What the program says, once, when it goes on without a window for want of an answer.
constexpr char unanswered_line[] =
    "orvane: the window system has not answered for 5 seconds; going on without a window until it does\n";

class ProveFaults : public ::testing::Test {
protected:
    ProveFaults() : scratch_("faults"), drive_(scratch_.path() / "drive") {}

    // A drive with the settings file asking for an access on every pass.
    void make_drive() {
        fs::create_directories(drive_);
        write_file(drive_ / "Orvane.ini", "-1\n");
    }

    // The end every test that keeps the server shares: the saver stayed off while
    // the program ran, a close request ends it with 0, and the saver comes back.
    void expect_normal_end(ProgramRun& run) {
        std::this_thread::sleep_for(1500ms);  // longer than the saver's timeout
        EXPECT_EQ(run.observer->saver_state(), saver_off) << "the screen saver blanked while the window was open";
        run.program->signal(SIGTERM);
        const int code = run.program->wait_for_exit(10s);
        ASSERT_NE(code, -1) << "no end within 10 s of a close request";
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(run.saver_blanks_within(4s)) << "the screen saver did not come back";
        expect_quiet(run);
    }

    static void expect_quiet(const ProgramRun& run) {
        const std::string output = run.program->output();
        EXPECT_EQ(sanitizer_reports(output), "");
        EXPECT_LE(run.output_lines(), 3u) << "a failure is told once, not at every access:\n" << output.substr(0, 2000);
    }

    void expect_files_whole() {
        for (const char* name : keep_awake_names) {
            const FileView view = read_keep_awake_file(drive_ / name);
            EXPECT_TRUE(view.exists && view.size == whole_file_size && view.fault.empty())
                << name << ": " << (view.exists ? std::to_string(view.size) + " bytes " : "missing ") << view.fault;
        }
    }

    // Row 8 begins with text within the limit.
    static bool row_8_says(ProgramRun& run, const std::string& text, std::chrono::milliseconds limit = 5s) {
        return wait_for([&] { return run.observer->read_row(run.window, 8).rfind(" " + text, 0) == 0; }, limit);
    }
    // The count shown stays as it is for a second.
    static bool count_stands_still(ProgramRun& run) {
        const auto before = run.observer->read_count(run.window);
        std::this_thread::sleep_for(1s);
        return before.has_value() && run.observer->read_count(run.window) == before;
    }

    TempFolder scratch_;
    fs::path drive_;
};

TEST_F(ProveFaults, WorkingDirectoryRemovedStandsStillAndSaysSo) {
    make_drive();
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 3), "");
    fs::remove_all(drive_);
    // Its parent is still there, on the same device: to the program the folder has
    // left its place, as a folder moved elsewhere has.
    EXPECT_TRUE(row_8_says(run, "Folder moved or renamed since ")) << run.observer->read_row(run.window, 8);
    EXPECT_TRUE(count_stands_still(run)) << "counted accesses of a directory that is gone";
    EXPECT_TRUE(run.program->running());
    expect_normal_end(run);
    EXPECT_FALSE(fs::exists(drive_)) << "the directory was made again";
}

TEST_F(ProveFaults, WorkingDirectoryReadOnlyStandsStillAndLeavesFilesWhole) {
    const bool as_root = geteuid() == 0;
    if (as_root) {
        const std::string why = mount_tmpfs(drive_, 4096);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    make_drive();
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 6), "");
    FileWatcher watcher(drive_, run.counter.get());

    // Root writes through any permission bits, so as root the drive is a tmpfs
    // remounted read-only; otherwise the directory and its files lose their write bits.
    if (as_root) {
        ASSERT_EQ(remount(drive_, true), "");
    } else {
        for (const char* name : keep_awake_names)
            fs::permissions(drive_ / name, fs::perms::owner_read | fs::perms::group_read);
        fs::permissions(drive_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const long rewrites_then = run.counter->sync();
    std::string before[3];
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(drive_ / keep_awake_names[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        before[i] = text.str();
    }
    // Read-only for root (EROFS); the write bits gone for anyone else.
    EXPECT_TRUE(row_8_says(run, as_root ? "Drive is read-only since " : "Files can not be written since "))
        << run.observer->read_row(run.window, 8);
    EXPECT_TRUE(count_stands_still(run)) << "counted accesses that wrote nothing";
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(drive_ / keep_awake_names[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(text.str() == before[i]) << keep_awake_names[i] << " changed on a read-only drive";
    }
    // At most the access that was under way at the switch finishes its rewrite.
    EXPECT_LE(run.counter->sync(), rewrites_then + 1);

    if (as_root) {
        ASSERT_EQ(remount(drive_, false), "");
    } else {
        fs::permissions(drive_, fs::perms::owner_all);
        for (const char* name : keep_awake_names)
            fs::permissions(drive_ / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(run.counter->wait_for(run.counter->total() + 6, 10s)) << "no rewrite once writable again";
    EXPECT_TRUE(run.count_rises(3)) << "not counted once writable again";
    EXPECT_TRUE(row_8_says(run, std::string(39, ' '))) << run.observer->read_row(run.window, 8);
    expect_normal_end(run);
    watcher.finish();
    const auto faults = watcher.faults();
    EXPECT_TRUE(faults.empty()) << faults.front();
    expect_files_whole();
}

TEST_F(ProveFaults, PlantedNamesNeitherBlockNorAreFollowed) {
    fs::create_directories(drive_);
    // The settings file and the first keep-awake file as FIFOs that nobody writes
    // (opening one for reading would wait for ever), the second a link to a file
    // elsewhere, the third a directory.
    ASSERT_EQ(mkfifo((drive_ / "Orvane.ini").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((drive_ / keep_awake_names[0]).c_str(), 0644), 0);
    const fs::path victim = scratch_.path() / "victim.txt";
    write_file(scratch_.path() / "victim.txt", "not for Orvane\n");
    fs::create_symlink(victim, drive_ / keep_awake_names[1]);
    fs::create_directory(drive_ / keep_awake_names[2]);

    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 0), "");
    // Interval 0 (the FIFO gives no field): an access on every pass in the first
    // half of each second. None writes anything, so none counts: the count shown
    // stays at 0 and row 8 says why.
    EXPECT_TRUE(row_8_says(run, "Files can not be written since ")) << run.observer->read_row(run.window, 8);
    EXPECT_TRUE(wait_for([&] { return run.observer->read_count(run.window) == 0; })) << "no access with planted names";
    EXPECT_TRUE(count_stands_still(run));
    expect_normal_end(run);

    std::ifstream in(victim);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not for Orvane") << "written through a planted link";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(drive_ / keep_awake_names[0])));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(drive_ / keep_awake_names[1])));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(drive_ / keep_awake_names[2])));
}

TEST_F(ProveFaults, HugeSettingsFileIsReadOnlyToItsFirstField) {
    // 8 MiB of digits on one line: only the first 4,096 are the field, a number far
    // outside 32 bits, so the interval is -2,147,483,648 and every pass accesses.
    fs::create_directories(drive_);
    {
        std::ofstream ini(drive_ / "Orvane.ini", std::ios::binary);
        const std::string block(1 << 20, '9');
        for (int i = 0; i < 8; ++i) ini << block;
    }
    ProgramRun run;
    const auto started = Clock::now();
    ASSERT_EQ(run.start(drive_, 3), "");
    EXPECT_LT(Clock::now() - started, 10s) << "start-up read more than the first field";
    EXPECT_TRUE(run.count_rises(20, 3s)) << "not an access on every pass";
    expect_normal_end(run);
}

TEST_F(ProveFaults, NoDisplayKeepsAccessingAndEndsOnACloseRequest) {
    // No X server to be had (DISPLAY empty): no window, but the drive is kept
    // awake all the same, and a close request still ends the program normally.
    make_drive();
    RewriteCounter counter(drive_);
    BuiltProgram program(drive_, "");
    EXPECT_TRUE(counter.wait_for(20, 10s)) << "only " << counter.total() << " accesses without a display";
    program.signal(SIGTERM);
    const int code = program.wait_for_exit(10s);
    ASSERT_NE(code, -1) << "no end within 10 s of a close request";
    EXPECT_EQ(code, 0);
    // Said once, and nothing else but the start's word on the missing interval.
    EXPECT_EQ(program.output(),
              "orvane: Orvane.ini gives no interval: rewriting on every pass; write the seconds into Orvane.ini\n"
              "orvane: no display: running without a window; Ctrl+C or a termination signal ends it\n");
    expect_files_whole();
}

// What the window thread writes on standard error when its X connection is lost.
constexpr const char* connection_lost_line = "orvane: the connection to the X server was lost\n";

int fault_repeats() {
    const char* text = std::getenv("PROVE_FAULT_REPEATS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 1;
}

// Holds the program inside an access: its next open of a file in the drive waits
// on a fanotify permission event until release(). Needs root; arm() says why not.
class AccessGate {
public:
    ~AccessGate() { release(); }
    std::string arm(const fs::path& dir) {
        if (geteuid() != 0) return "fanotify permission events need root";
        fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return std::string("fanotify_init: ") + std::strerror(errno);
        if (fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir.c_str()) != 0)
            return std::string("fanotify_mark: ") + std::strerror(errno);
        return {};
    }
    // Waits for an open by pid and keeps it waiting; opens by anyone else go through.
    bool hold(pid_t pid, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (held_ < 0 && Clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 50) != 1) continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(event, n);
                 event = FAN_EVENT_NEXT(event, n)) {
                if (event->pid == pid && held_ < 0) {
                    held_ = event->fd;
                } else {
                    answer(event->fd);
                }
            }
        }
        return held_ >= 0;
    }
    void release() {
        if (held_ >= 0) answer(held_);
        held_ = -1;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    void answer(int event_fd) {
        fanotify_response response{event_fd, FAN_ALLOW};
        if (write(fd_, &response, sizeof response) != sizeof response) std::perror("fanotify response");
        close(event_fd);
    }
    int fd_ = -1;
    int held_ = -1;
};

// Loses the program's X connection (server killed, or the client killed by the
// server) while an access is under way, and checks that it finishes that access,
// starts no other and ends with exit code 1. Where the access can not be held
// (no root), the loss comes right after an access has begun writing instead.
// setup is how the program was handed over: whether its standard error can be read.
void lose_connection_in_access(ProgramRun& run, const fs::path& drive, bool kill_server, bool& held,
                               const ProcessSetup& setup = {}) {
    AccessGate gate;
    held = gate.arm(drive).empty() && gate.hold(run.program->pid(), 5s);
    if (!held) {
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        inotify_add_watch(watch, drive.c_str(), IN_MODIFY);
        pollfd ready{watch, POLLIN, 0};
        const bool modified = poll(&ready, 1, 5000) == 1;
        close(watch);
        ASSERT_TRUE(modified) << "no rewrite began within 5 s";
    }
    const long rewrites_then = run.counter->sync();
    const pid_t pid = run.program->pid();
    const int threads_then = thread_count(pid);
    if (kill_server) {
        run.observer.reset();
        run.server->kill_now();
    } else {
        run.observer->kill_client(run.window);
    }
    if (held) {
        // The access must survive the window thread's whole handling of the loss: it
        // tells the loss on standard error (which the test reads unless it is a pipe
        // or closed), queues the close request and ends. Within 3 s: at 5 s the drive
        // watchdog would take that request for one to a drive that does not answer
        // and end the program itself.
        const bool error_readable = setup.error_pipe < 0 && !setup.standard_descriptors_closed;
        const bool seen = wait_for(
            [&] {
                const bool told =
                    !error_readable || run.program->output().find(connection_lost_line) != std::string::npos;
                return told && thread_count(pid) < threads_then;
            },
            3s);
        EXPECT_TRUE(seen) << "the window thread did not tell the loss and end";
        EXPECT_TRUE(run.program->running()) << "ended in the middle of an access";
        gate.release();
    }
    const int code = run.program->wait_for_exit(10s);
    ASSERT_NE(code, -1) << "still running 10 s after losing its X connection";
    EXPECT_EQ(code, 1);
    if (held) {
        EXPECT_EQ(run.counter->sync(), rewrites_then + 1) << "the access under way was not finished, or another began";
    } else {
        EXPECT_LE(run.counter->sync(), rewrites_then + 2) << "went on accessing after the loss";
    }
}

TEST_F(ProveFaults, CloseRequestDuringAnAccessWaitsForIt) {
    // SIGTERM while the access is held inside its file work: the program must finish
    // that access, with no other after it, and end normally.
    if (geteuid() != 0) GTEST_SKIP() << "fanotify permission events need root";
    make_drive();
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 5), "");
    AccessGate gate;
    const std::string why = gate.arm(drive_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(gate.hold(run.program->pid(), 5s)) << "no access began within 5 s";
    const long rewrites_then = run.counter->sync();
    run.program->signal(SIGTERM);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(run.program->running()) << "ended in the middle of an access";
    gate.release();
    const int code = run.program->wait_for_exit(10s);
    ASSERT_NE(code, -1) << "no end within 10 s of a close request";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.counter->sync(), rewrites_then + 1) << "the access under way was not finished, or another began";
    expect_quiet(run);
    expect_files_whole();
}

// A server that stops answering (stopped here with SIGSTOP; a stalled remote
// display or a hung compositor does the same) must not stop the drive accesses:
// the window thread makes no X call while it holds the screen lock, so drawing each
// new count never waits for the server. Once it answers again the window catches
// up with the count, and a key still ends the program.
TEST_F(ProveFaults, XServerStoppedDoesNotStopTheAccesses) {
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 1), "");
    const long rewrites_then = run.counter->sync();
    ::kill(run.server->pid(), SIGSTOP);
    // Four accesses at one a second, each with a new count to draw, take about 4 s;
    // the limit is generous, as only a program held up by the server never makes them.
    const bool accessed = run.counter->wait_for(rewrites_then + 4, 20s);
    const long rewrites_stopped = run.counter->sync() - rewrites_then;
    ::kill(run.server->pid(), SIGCONT);
    EXPECT_TRUE(accessed) << "only " << rewrites_stopped << " rewrites in 20 s while the X server did not answer";

    const bool caught_up = wait_for(
        [&] {
            const auto shown = run.observer->read_count(run.window);
            return shown && *shown == run.counter->sync();
        },
        5s);
    EXPECT_TRUE(caught_up) << "the window did not show the count of " << run.counter->sync() << " rewrites";
    run.observer->focus(run.window);
    run.observer->tap_key(0x0020);  // XK_space
    const int code = run.program->wait_for_exit(10s);
    ASSERT_NE(code, -1) << "a key did not end the program after the server came back";
    EXPECT_EQ(code, 0);
    expect_quiet(run);
}

// A close signal while the X server has stopped answering ends the program within
// a second (a user ending it from a terminal while the desktop hangs): the window is
// left to the server, which drops it with the connection once it runs again.
TEST_F(ProveFaults, CloseSignalWhileTheXServerIsStoppedEndsTheProgram) {
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 1), "");
    ::kill(run.server->pid(), SIGSTOP);
    run.program->signal(SIGTERM);
    const int code = run.program->wait_for_exit(2s);
    ::kill(run.server->pid(), SIGCONT);
    ASSERT_NE(code, -1) << "SIGTERM did not end the program within 2 s of the X server stopping";
    EXPECT_EQ(code, 0);
    expect_quiet(run);
    EXPECT_TRUE(wait_for([&] { return !viewable(run.observer->display(), run.window); }))
        << "the window outlived the program";
}

// A session bus that takes the connection and never answers (a stopped
// dbus-daemon) delays neither the window, nor the first access, nor the end: the
// screen-saver inhibit waits on a thread of its own.
TEST_F(ProveFaults, StoppedSessionBusDelaysNeitherWindowNorAccessesNorEnd) {
    TempFolder bus_dir("bus");
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start(bus_dir.path())) << "dbus-daemon did not start";
    bus.stop();
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    ProgramRun run;
    ProcessSetup setup;
    setup.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    const auto started = Clock::now();
    const std::string why = run.start(drive_, 1, setup);
    const auto first_access = Clock::now() - started;
    EXPECT_EQ(why, "");
    // The access falls due between half a second and a second and a half after the
    // banner; the rest is start-up.
    EXPECT_LT(first_access, 5s) << "the window or the first access waited for the bus";
    if (why.empty()) {
        EXPECT_TRUE(run.shown_count(2s).has_value()) << "the count is not on the window";
        run.program->signal(SIGTERM);
        const int code = run.program->wait_for_exit(1s);
        EXPECT_NE(code, -1) << "SIGTERM did not end the program within 1 s";
        if (code != -1) {
            EXPECT_EQ(code, 0);
        }
    }
    bus.resume();
    if (why.empty()) expect_quiet(run);
}

// The silent display counts as no window once its time limit (5 s) is up: the
// program goes on, accessing the drive, and a close order ends it as ever.
TEST_F(ProveFaults, SilentDisplayCountsAsNoWindowAndTheAccessesGoOn) {
    SilentDisplay silent;
    ASSERT_TRUE(silent.ok()) << "no free display number for the silent socket";
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    RewriteCounter counter(drive_);
    BuiltProgram program(drive_, silent.name());
    EXPECT_TRUE(counter.wait_for(2, 12s)) << "only " << counter.total() << " accesses with a silent display";
    program.signal(SIGTERM);
    const int code = program.wait_for_exit(1s);
    ASSERT_NE(code, -1) << "SIGTERM did not end the program within 1 s";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(program.output(), std::string(unanswered_line));
}

// An X server stopped while the program starts (a machine too starved to run it)
// answers nothing for longer than the time limit: the program goes on without the
// window and says so, and once the server runs again the window comes after all,
// shows the count, stays, and a key ends the program with exit code 0.
TEST_F(ProveFaults, ServerStoppedAtStartGetsTheWindowOnceItAnswers) {
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Observer observer(server.display_name());
    RewriteCounter counter(drive_);
    ::kill(server.pid(), SIGSTOP);
    BuiltProgram program(drive_, server.display_name());
    const bool told = wait_for([&] { return program.output() == unanswered_line; }, 8s);
    const bool accessing = counter.wait_for(1, 3s);
    ::kill(server.pid(), SIGCONT);
    EXPECT_TRUE(told) << program.output();
    EXPECT_TRUE(accessing) << "no access without the window";
    const Window window = observer.find_window(program.pid(), 10s);
    ASSERT_NE(window, 0u) << "the window did not come once the server answered";
    std::optional<long> first;
    ASSERT_TRUE(wait_for([&] { return (first = observer.read_count(window)).has_value(); }, 5s))
        << "no count on the late window";
    EXPECT_TRUE(wait_for(
        [&] {
            const auto shown = observer.read_count(window);
            return shown && *shown > *first;
        },
        5s))
        << "the count on the late window did not rise";
    EXPECT_TRUE(viewable(observer.display(), window)) << "the late window was taken down";
    observer.focus(window);
    observer.tap_key(0x0020);  // XK_space
    EXPECT_EQ(program.wait_for_exit(10s), 0);
    EXPECT_EQ(program.output(), std::string(unanswered_line));
}

// A close order while open_screen still waits for the silent server ends the
// program at once, not after the time limit.
TEST_F(ProveFaults, CloseSignalWhileTheDisplayIsSilentEndsAtOnce) {
    SilentDisplay silent;
    ASSERT_TRUE(silent.ok()) << "no free display number for the silent socket";
    make_drive();
    BuiltProgram program(drive_, silent.name());
    // Its window thread waits for the server's answer: open_screen waits for it.
    ASSERT_TRUE(silent.client_waiting(5s)) << "the program did not connect to the display";
    ASSERT_TRUE(program.running());
    program.signal(SIGTERM);
    const int code = program.wait_for_exit(1s);
    ASSERT_NE(code, -1) << "SIGTERM during open_screen did not end the program within 1 s";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sanitizer_reports(program.output()), "");
}

// A Wayland session whose compositor takes the connection and never answers: the
// program, left to choose its window system, tries the compositor first, counts it
// as refused once its start has waited long enough, and goes on to X11 as if there
// were no Wayland; with no X display either, it goes on without a window, accessing.
TEST_F(ProveFaults, SilentCompositorGivesWayToX11OrToAccessesWithoutAWindow) {
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "1\n");
    const auto session = [](const SilentCompositor& silent) {
        ProcessSetup setup;
        setup.environment = {{"XDG_RUNTIME_DIR", silent.runtime_dir().string()},
                             {"ORVANE_WINDOW_SYSTEM", std::nullopt}};
        return setup;
    };
    {
        SCOPED_TRACE("with an X display");
        SilentCompositor silent;
        ASSERT_TRUE(silent.ok()) << "no silent Wayland socket";
        XServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        Observer observer(server.display_name());
        const auto started = Clock::now();
        BuiltProgram program(drive_, server.display_name(), session(silent));
        EXPECT_TRUE(silent.client_waiting(5s)) << "the program did not try the compositor";
        const Window window = observer.find_window(program.pid(), 10s);
        ASSERT_NE(window, 0u) << "no window on X11 after the silent compositor";
        std::printf("silent compositor: the X11 window after %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - started).count());
        observer.focus(window);
        observer.tap_key(0x0020);  // XK_space
        EXPECT_EQ(program.wait_for_exit(10s), 0);
        EXPECT_EQ(sanitizer_reports(program.output()), "");
    }
    {
        SCOPED_TRACE("without one");
        SilentCompositor silent;
        ASSERT_TRUE(silent.ok()) << "no silent Wayland socket";
        RewriteCounter counter(drive_);
        BuiltProgram program(drive_, "", session(silent));
        EXPECT_TRUE(silent.client_waiting(5s)) << "the program did not try the compositor";
        EXPECT_TRUE(counter.wait_for(2, 12s)) << "only " << counter.total() << " accesses";
        program.signal(SIGTERM);
        const int code = program.wait_for_exit(2s);
        ASSERT_NE(code, -1) << "SIGTERM did not end the program within 2 s";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(sanitizer_reports(program.output()), "");
        std::printf("silent compositor, no X display: %s", program.output().c_str());
    }
}

// A compositor that offers no xdg-shell, or no wl_shm, can show no window of the
// program's: refused at once, with one line that says why, and the window comes on
// X11 as if there were no Wayland.
TEST_F(ProveFaults, CompositorWithoutXdgShellOrShmGivesWayToX11) {
    fs::create_directories(drive_);
    write_file(drive_ / "Orvane.ini", "3600\n");
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Observer observer(server.display_name());
    for (const auto offers : {BareCompositor::Offers::no_xdg_shell, BareCompositor::Offers::no_shm}) {
        SCOPED_TRACE(offers == BareCompositor::Offers::no_xdg_shell ? "no xdg-shell" : "no wl_shm");
        BareCompositor compositor(offers);
        ASSERT_TRUE(compositor.ok()) << "the compositor did not start";
        ProcessSetup setup;
        setup.environment = {{"XDG_RUNTIME_DIR", compositor.runtime_dir().string()},
                             {"ORVANE_WINDOW_SYSTEM", std::nullopt}};
        BuiltProgram program(drive_, server.display_name(), setup);
        const Window window = observer.find_window(program.pid(), 10s);
        ASSERT_NE(window, 0u) << "no window on X11 after the compositor: " << program.output();
        observer.focus(window);
        observer.tap_key(0x0020);  // XK_space
        EXPECT_EQ(program.wait_for_exit(10s), 0);
        EXPECT_EQ(program.output(), "orvane: the Wayland compositor offers no xdg-shell or no wl_shm\n");
    }
}

TEST_F(ProveFaults, XServerKilledDuringAnAccessEndsWithOneAfterIt) {
    const int repeats = fault_repeats();
    int held_rounds = 0;
    for (int round = 0; round < repeats; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        fs::remove_all(drive_);
        make_drive();
        ProgramRun run;
        ASSERT_EQ(run.start(drive_, 5), "");
        bool held = false;
        ASSERT_NO_FATAL_FAILURE(lose_connection_in_access(run, drive_, true, held));
        held_rounds += held ? 1 : 0;
        expect_quiet(run);
        expect_files_whole();
    }
    std::printf("faults: X server killed %d times, %d of them with an access held open\n", repeats, held_rounds);
}

// The same loss on Wayland: the compositor (sway, headless, of the test's own)
// killed while an access is held open. The window thread tells the loss and ends;
// the program finishes that access, starts no other and ends with exit code 1.
TEST_F(ProveFaults, CompositorKilledDuringAnAccessEndsWithOneAfterIt) {
    WaylandCompositor sway;
    if (!sway.start_sway()) GTEST_SKIP() << sway.error();
    make_drive();
    ProcessSetup setup;
    setup.environment = sway.client_environment();
    setup.environment["ORVANE_WINDOW_SYSTEM"] = std::nullopt;
    RewriteCounter counter(drive_);
    BuiltProgram program(drive_, "", setup);
    const pid_t pid = program.pid();
    const std::optional<SwayView> view =
        wait_for_view(sway, {.app_id = "", .pid = pid}, [](const SwayView& v) { return v.visible; });
    ASSERT_TRUE(view && view->visible) << "no window under sway: " << program.output();
    // Every file written once, so that each is there to be checked at the end.
    ASSERT_TRUE(counter.wait_for(3, 5s)) << "only " << counter.total() << " accesses";
    AccessGate gate;
    const std::string why = gate.arm(drive_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(gate.hold(pid, 5s)) << "no access began within 5 s";
    const long rewrites_then = counter.sync();
    const int threads_then = thread_count(pid);
    sway.kill_now();
    const bool seen = wait_for(
        [&] {
            return program.output().find("orvane: the connection to the Wayland compositor was lost\n") !=
                       std::string::npos &&
                   thread_count(pid) < threads_then;
        },
        3s);
    EXPECT_TRUE(seen) << "the window thread did not tell the loss and end: " << program.output();
    EXPECT_TRUE(program.running()) << "ended in the middle of an access";
    gate.release();
    const int code = program.wait_for_exit(10s);
    ASSERT_NE(code, -1) << "still running 10 s after losing its compositor";
    EXPECT_EQ(code, 1);
    EXPECT_EQ(counter.sync(), rewrites_then + 1) << "the access under way was not finished, or another began";
    EXPECT_EQ(sanitizer_reports(program.output()), "");
    expect_files_whole();
}

TEST_F(ProveFaults, ConnectionKilledDuringAnAccessEndsWithOneAndSaverBack) {
    make_drive();
    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 5), "");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(run.observer->saver_state(), saver_off) << "the screen saver blanked while the window was open";
    bool held = false;
    ASSERT_NO_FATAL_FAILURE(lose_connection_in_access(run, drive_, false, held));
    EXPECT_TRUE(run.saver_blanks_within(4s)) << "the screen saver did not come back";
    expect_quiet(run);
    expect_files_whole();
    std::printf("faults: connection killed by the server %s\n",
                held ? "with an access held open" : "after a rewrite began");
}

// The program started by a launcher or a terminal that hands it odd standard
// descriptors or a file-size limit, with its X server killed during an access: the
// lost connection's line must neither end nor hold up the program (a write to a
// pipe whose reader has gone raised SIGPIPE; a full pipe kept the window thread
// waiting), no keep-awake file or X socket may stand in for standard error, and a
// write past the limit is a failed write, not SIGXFSZ. Each time it ends with exit
// code 1 after that access, its files as whole as the limit lets them be.
enum class Handed { broken_error_pipe, full_error_pipe, standard_descriptors_closed, file_size_limit };

struct HandedCase {
    const char* name;
    Handed handed;
};

void PrintTo(const HandedCase& c, std::ostream* os) { *os << c.name; }

constexpr long long file_size_limit = 10 * 512;  // `ulimit -f 10` in a POSIX shell

class ProveProcessEnvironment : public ProveFaults, public ::testing::WithParamInterface<HandedCase> {
protected:
    ~ProveProcessEnvironment() override {
        for (const int fd : pipe_) {
            if (fd >= 0) close(fd);
        }
    }
    int pipe_[2] = {-1, -1};
};

TEST_P(ProveProcessEnvironment, XServerKilledInAnAccessEndsWithOne) {
    const Handed handed = GetParam().handed;
    make_drive();
    ProcessSetup setup;
    if (handed == Handed::broken_error_pipe || handed == Handed::full_error_pipe) {
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        setup.error_pipe = pipe_[1];
        if (handed == Handed::broken_error_pipe) {
            close(pipe_[0]);
            pipe_[0] = -1;
        } else {
            // A reader that never reads: the pipe is full before the program starts.
            ASSERT_EQ(fcntl(pipe_[1], F_SETFL, O_NONBLOCK), 0);
            const std::string block(4096, 'x');
            while (write(pipe_[1], block.data(), block.size()) > 0) {}
            ASSERT_EQ(fcntl(pipe_[1], F_SETFL, 0), 0);
        }
    }
    setup.standard_descriptors_closed = handed == Handed::standard_descriptors_closed;
    if (handed == Handed::file_size_limit) setup.file_size_limit = file_size_limit;

    ProgramRun run;
    ASSERT_EQ(run.start(drive_, 5, setup), "");
    if (handed == Handed::standard_descriptors_closed) {
        for (int fd = 0; fd <= 2; ++fd) {
            const fs::path entry = "/proc/" + std::to_string(run.program->pid()) + "/fd/" + std::to_string(fd);
            std::error_code error;
            EXPECT_EQ(fs::read_symlink(entry, error), "/dev/null") << "descriptor " << fd;
        }
    }
    bool held = false;
    ASSERT_NO_FATAL_FAILURE(lose_connection_in_access(run, drive_, true, held, setup));
    if (handed == Handed::file_size_limit) expect_quiet(run);
    const std::size_t expected_size = handed == Handed::file_size_limit ? file_size_limit : whole_file_size;
    for (const char* name : keep_awake_names) {
        const FileView view = read_keep_awake_file(drive_ / name);
        EXPECT_TRUE(view.exists && view.size == expected_size && view.fault.empty())
            << name << ": " << (view.exists ? std::to_string(view.size) + " bytes " : "missing ") << view.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Handed, ProveProcessEnvironment,
                         ::testing::Values(HandedCase{"broken_error_pipe", Handed::broken_error_pipe},
                                           HandedCase{"full_error_pipe", Handed::full_error_pipe},
                                           HandedCase{"standard_descriptors_closed",
                                                      Handed::standard_descriptors_closed},
                                           HandedCase{"file_size_limit", Handed::file_size_limit}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
