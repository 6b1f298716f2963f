// The installed systemd user unit orvane@.service on a real drive: an instance
// for the drive's mount point passes systemd-analyze verify and enables as a
// want of that mount; its ExecStart line, run as the user manager runs it,
// keeps that drive awake and lets it be unmounted; the drop-in that
// orvane-open --at-mount writes for a folder below the mount point runs Orvane
// there, as systemd's own test run of a manager shows; and under a real user
// manager, where one can start, the drive's mount starts it and the unmount
// stops it. Needs root for the loop device; skips otherwise.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/loop_drive.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uintmax_t keep_awake_file_size = 65'536 + 2;

class UserUnit : public testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<InstalledTree>(); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(tree_->ok()) << tree_->log();
        ASSERT_TRUE(have_command("systemd-escape") && have_command("systemd-analyze")) << "systemd is missing";
        if (geteuid() != 0) GTEST_SKIP() << "the test's drive is a loop device, which needs root";
        drive_ = std::make_unique<LoopDrive>(work_.path() / "drive.img", work_.path() / "media/My Drive");
        if (!drive_->ok()) GTEST_SKIP() << drive_->why_not();
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { drive_.reset(); }

    static fs::path unit_file() { return tree_->prefix() / "lib/systemd/user/orvane@.service"; }
    std::string instance() const {
        return trimmed(run({"systemd-escape", "--path", "--", drive_->mount_point().string()}).out);
    }
    // The value of the unit file's key (the last, as systemd reads a list).
    static std::string key(const std::string& name) {
        std::string value;
        std::istringstream in(read_file(unit_file()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + "=", 0) == 0) value = line.substr(name.size() + 1);
        return value;
    }
    // What a user session gives its manager, without a display.
    EnvChanges session() const {
        return {{"HOME", home_.string()},
                {"XDG_RUNTIME_DIR", runtime_.string()},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"MANPATH", (tree_->prefix() / "share/man").string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    }
    std::vector<fs::path> orvane_files_in(const fs::path& folder) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().rfind("Orvane", 0) == 0) found.push_back(entry.path());
        return found;
    }

    static inline std::unique_ptr<InstalledTree> tree_;
    TempFolder work_;
    std::unique_ptr<LoopDrive> drive_;
    fs::path home_ = work_.path() / "home";
    fs::path runtime_ = work_.path() / "runtime";
};

// systemd's own checks of an instance: the unit loads, its program is there,
// the mount unit it binds to exists; for a path where nothing is mounted it fails.
// And enabled, it is what the drive's mount unit wants.
TEST_F(UserUnit, AnInstanceForTheMountPointVerifiesAndIsWantedByTheMount) {
    // verify reads no mount table: the drive's mount unit, as a manager makes it
    // from the mount table, is given beside the instance.
    const fs::path mount_unit = work_.path() / (instance() + ".mount");
    write_file(mount_unit,
               "[Mount]\nWhat=" +
                   trimmed(run({"findmnt", "-n", "-o", "SOURCE", "--target", drive_->mount_point().string()}).out) +
                   "\nWhere=" + drive_->mount_point().string() + "\nType=ext4\n");
    const fs::path instance_file = unit_file().parent_path() / ("orvane@" + instance() + ".service");
    const Outcome v =
        run({"systemd-analyze", "--user", "verify", mount_unit.string(), instance_file.string()}, session());
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "");

    const std::string absent = trimmed(run({"systemd-escape", "--path", (work_.path() / "absent").string()}).out);
    const Outcome none = run({"systemd-analyze", "--user", "verify",
                              (unit_file().parent_path() / ("orvane@" + absent + ".service")).string()},
                             session());
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.err.find(absent + ".mount not found"), std::string::npos) << none.err;

    // Enabled in a root of its own, as systemctl does it offline: the link is in
    // the mount unit's wants.
    const fs::path root = work_.path() / "root";
    fs::create_directories(root / "usr/lib/systemd/user");
    fs::copy_file(unit_file(), root / "usr/lib/systemd/user/orvane@.service");
    const std::string unit = "orvane@" + instance() + ".service";
    const Outcome e = run({"systemctl", "--global", "--root", root.string(), "enable", unit});
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(fs::read_symlink(root / "etc/systemd/user" / (instance() + ".mount.wants") / unit),
              "/usr/lib/systemd/user/orvane@.service");
    for (const char* dependency : {"BindsTo", "After"}) EXPECT_EQ(key(dependency), "%i.mount") << dependency;
}

// The ExecStart line as the manager runs it: %f is the instance turned back into
// its path, the ":" keeps the words from variable expansion, and the manager's
// working folder is the home folder. Its first access lands on the drive, and the
// drive unmounts while it runs, after which the manager (BindsTo) ends it.
TEST_F(UserUnit, ItsCommandKeepsTheDriveAwakeAndLetsItBeUnmounted) {
    write_file(drive_->mount_point() / "Orvane.ini", "1\n");
    std::string exec = key("ExecStart");
    ASSERT_EQ(exec.rfind(':', 0), 0U) << exec;
    std::vector<std::string> argv;
    std::istringstream words(exec.substr(1));
    const std::string path = trimmed(run({"systemd-escape", "--unescape", "--path", "--", instance()}).out);
    ASSERT_EQ(path, drive_->mount_point().string());
    for (std::string word; words >> word;) argv.push_back(word == "%f" ? path : word);
    ASSERT_EQ(argv.size(), 2U) << exec;
    EXPECT_EQ(argv[0], fs::canonical(tree_->prefix() / "bin/orvane").string());

    ChildProcess program;
    ChildProcess::Options options;
    options.cwd = home_;
    options.environment = session();
    options.output_file = work_.path() / "orvane.log";
    ASSERT_TRUE(program.start(argv, options));
    const fs::path first = drive_->mount_point() / "OrvaneF1.txt";
    const bool accessed = wait_for(
        [&] {
            std::error_code missing;
            return fs::file_size(first, missing) == keep_awake_file_size || !program.running();
        },
        10s);
    ASSERT_TRUE(accessed && program.running()) << "no first access on the drive\n" << program.output();
    EXPECT_EQ(orvane_files_in(home_), std::vector<fs::path>{}) << "written in the manager's working folder";

    // An access may be under way at the moment of the unmount: a few tries.
    bool unmounted = false;
    for (int attempt = 0; attempt < 10 && !unmounted; ++attempt) {
        unmounted = drive_->unmount();
        if (!unmounted) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(unmounted) << "umount refused while Orvane runs: " << std::strerror(errno);
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(10s), 0) << program.output();
}

// The words of a command line as systemd's dump writes it: each in double quotes
// where it needs them, with \\ \" \$ and \n escaped.
std::vector<std::string> dumped_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            word += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            in_word = true;
        } else if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// A folder below the mount point, with the characters that systemd reads in an
// ExecStart line in its name: orvane-open --at-mount writes a drop-in, and
// systemd's own test run of a user manager (systemd --test --user, which needs an
// unprivileged user) loads the unit with it and shows the command it would run:
// Orvane in that very folder.
TEST_F(UserUnit, ItsDropInRunsOrvaneInAFolderBelowTheMountPoint) {
    if (!have_command("setpriv") || !fs::exists("/lib/systemd/systemd")) GTEST_SKIP() << "needs setpriv and systemd";
    const fs::path folder = drive_->mount_point() / "My \"photos\" 100%i \\ $HOME";
    fs::create_directory(folder);
    const fs::path bin = work_.path() / "bin";
    fs::create_directory(bin);
    write_file(bin / "systemctl", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    EnvChanges env = session();
    env["PATH"] = bin.string() + ":/usr/bin:/bin";
    const Outcome set_up = run({(tree_->prefix() / "bin/orvane-open").string(), "--at-mount", folder.string()}, env);
    ASSERT_EQ(set_up.exit_code, 0) << set_up.err;

    // The manager finds the template and the drive's mount unit in the user's
    // folder beside the drop-in (a test run reads no mount table).
    const fs::path units = home_ / ".config/systemd/user";
    fs::copy_file(unit_file(), units / "orvane@.service");
    write_file(units / (instance() + ".mount"),
               "[Mount]\nWhat=/dev/loop\nWhere=" + drive_->mount_point().string() + "\nType=ext4\n");
    for (const fs::path& p : {work_.path(), home_, runtime_})
        fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    run({"chmod", "-R", "a+rX", home_.string()});
    const Outcome dump = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/lib/systemd/systemd",
                              "--test", "--user", "--unit=orvane@" + instance() + ".service", "--log-target=console"},
                             env, {}, 30s);
    ASSERT_EQ(dump.exit_code, 0) << dump.out << dump.err;
    const std::string text = dump.out + dump.err;
    const auto unit_at = text.find("-> Unit orvane@" + instance() + ".service:");
    ASSERT_NE(unit_at, std::string::npos) << text.substr(0, 2000);
    const std::string key = "Command Line: ";
    const auto command_at = text.find(key, unit_at);
    ASSERT_NE(command_at, std::string::npos);
    const std::string command =
        text.substr(command_at + key.size(), text.find('\n', command_at) - command_at - key.size());
    EXPECT_EQ(dumped_words(command),
              (std::vector<std::string>{fs::canonical(tree_->prefix() / "bin/orvane").string(), folder.string()}))
        << command;
}

// A real user manager, where one can start: the unit linked in and enabled for
// the drive starts when the drive is mounted and stops when it is unmounted.
TEST_F(UserUnit, ARealUserManagerStartsAndStopsItWithTheDrive) {
    if (!fs::is_directory("/run/systemd/system"))
        GTEST_SKIP() << "no user manager can start here: systemd is not process 1 (no /run/systemd/system), "
                        "and systemd --user refuses to run without it";
    ChildProcess manager;
    ChildProcess::Options options;
    options.environment = session();
    options.output_file = work_.path() / "manager.log";
    options.own_process_group = true;
    ASSERT_TRUE(manager.start({"/lib/systemd/systemd", "--user"}, options));
    const fs::path socket = runtime_ / "systemd/private";
    if (!wait_for([&] { return fs::exists(socket) || !manager.running(); }, 10s) || !manager.running())
        GTEST_SKIP() << "systemd --user did not start: " << manager.output();
    const auto systemctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"systemctl", "--user"});
        return run(args, session(), {}, 20s);
    };
    const std::string unit = "orvane@" + instance() + ".service";
    write_file(drive_->mount_point() / "Orvane.ini", "1\n");
    ASSERT_EQ(systemctl({"link", unit_file().string()}).exit_code, 0);
    const Outcome enabled = systemctl({"enable", unit});
    ASSERT_EQ(enabled.exit_code, 0) << enabled.err;

    ASSERT_TRUE(drive_->unmount());
    ASSERT_TRUE(drive_->mount());
    EXPECT_TRUE(wait_for(
        [&] {
            return systemctl({"is-active", "--quiet", unit}).exit_code == 0;
        },
        10s))
        << "not started with the mount";
    EXPECT_TRUE(wait_for(
        [&] {
            std::error_code missing;
            return fs::file_size(drive_->mount_point() / "OrvaneF1.txt", missing) == keep_awake_file_size;
        },
        10s));
    bool unmounted = false;
    for (int attempt = 0; attempt < 10 && !unmounted; ++attempt) {
        unmounted = drive_->unmount();
        if (!unmounted) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(unmounted);
    EXPECT_TRUE(wait_for(
        [&] {
            return systemctl({"is-active", "--quiet", unit}).exit_code != 0;
        },
        10s))
        << "still running with the drive gone";
    systemctl({"exit"});
    manager.wait_for_exit(10s);
}

}  // namespace
