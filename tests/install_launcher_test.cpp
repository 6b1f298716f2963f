// The installed launcher orvane-open, with a stand-in program that records
// where and how it was started: folder names that a shell would misread must
// arrive intact, as paths and as file:// URIs; a folder without a settings
// file gets one, written only where no name is; one that is there is kept,
// warned about where it gives no interval (as the real program reads it) and
// refused where it is no file; without a usable local folder nothing may
// start; and no message, on a desktop that does not answer, holds up the start.
// And its options that set up the start with a drive, against a stand-in
// systemctl that records what it is asked, and that copy the scripts for GNOME
// Files.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <pty.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class Launcher : public testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = std::make_unique<InstalledTree>();
        if (!tree_->ok()) return;
        const fs::path program = tree_->prefix() / "bin/orvane";
        fs::remove(program);
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$(pwd -P)\" > \"$ORVANE_STUB_LOG\"\n";
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override { ASSERT_TRUE(tree_->ok()) << tree_->log(); }

    Outcome launch(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& launcher = {},
                   const EnvChanges& extra = {}) {
        std::vector<std::string> argv{(launcher.empty() ? tree_->prefix() / "bin/orvane-open" : launcher).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EnvChanges env{{"PATH", "/usr/bin:/bin"},
                       {"ORVANE_STUB_LOG", log_.string()},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                       {"CDPATH", base_.path().string()}};
        for (const auto& [name, value] : extra) env[name] = value;
        return run(argv, env, cwd, std::chrono::seconds(10));
    }
    // The file:// URI of a path that needs no escaping, with a tail as written.
    std::string uri(const std::string& form, const std::string& tail) const {
        return form + base_.path().string() + "/" + tail;
    }
    // "<argument count>\n<working directory>" as the stand-in wrote it, or "".
    std::string stub_record() {
        std::string r = read_file(log_);
        fs::remove(log_);
        return r;
    }

    static inline std::unique_ptr<InstalledTree> tree_;
    TempFolder base_;
    TempFolder log_dir_;
    fs::path log_ = log_dir_.path() / "stub.log";
};

// A folder that another Orvane keeps awake (its lock in the runtime folder held,
// here by the test): nothing is started, the user is told, and the launcher ends
// with exit code 0. Once the lock is free, the program starts.
TEST_F(Launcher, FolderKeptAwakeAlreadyStartsNothing) {
    const fs::path folder = base_.path() / "drive";
    fs::create_directory(folder);
    write_file(folder / "Orvane.ini", "30\n");
    const TempFolder runtime{"runtime"};
    struct statx status {};
    ASSERT_EQ(statx(AT_FDCWD, folder.c_str(), 0, STATX_INO | STATX_BTIME, &status), 0);
    char born[32];
    std::snprintf(born, sizeof born, "%lld.%09u",
                  (status.stx_mask & STATX_BTIME) != 0 ? static_cast<long long>(status.stx_btime.tv_sec) : 0LL,
                  (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_nsec : 0U);
    const fs::path lock =
        runtime.path() / ("orvane-" + std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + "-" +
                          std::to_string(status.stx_ino) + "-" + born + ".lock");
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const EnvChanges environment{{"XDG_RUNTIME_DIR", runtime.path().string()}};
    Outcome outcome = launch({folder.string()}, base_.path(), {}, environment);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.err.find("Orvane already keeps this folder awake: " + folder.string()), std::string::npos)
        << outcome.err;
    EXPECT_EQ(stub_record(), "") << "started beside the one that keeps the folder awake";
    close(held);
    outcome = launch({folder.string()}, base_.path(), {}, environment);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(folder).string());
}

TEST_F(Launcher, StartsTheProgramInTheFolderItIsGiven) {
    const char* names[] = {
        "drive",
        "with space",
        "it's",
        "say \"hi\"",
        "$HOME",
        "$(touch PWNED)",
        "`touch PWNED`",
        "semi;touch PWNED",
        "-",
        "-n",
        "--help",
        "*",
        "new\nline",
        "tab\there",
        "ends with space ",
    };
    for (const char* name : names) {
        SCOPED_TRACE(std::string("folder [") + name + "]");
        const fs::path folder = base_.path() / name;
        ASSERT_TRUE(fs::create_directory(folder));
        const std::string expected = "0\n" + fs::canonical(folder).string();

        const Outcome absolute = launch({folder.string()}, log_dir_.path());
        EXPECT_EQ(absolute.exit_code, 0) << absolute.err;
        EXPECT_EQ(stub_record(), expected);
        EXPECT_EQ(read_file(folder / "Orvane.ini"), "30\n");

        // An option's name is a folder after "--".
        const Outcome relative = launch(
            std::string(name) == "--help" ? std::vector<std::string>{"--", name} : std::vector<std::string>{name},
            base_.path());
        EXPECT_EQ(relative.exit_code, 0) << relative.err;
        EXPECT_EQ(stub_record(), expected);
    }
    for (const auto& entry : fs::recursive_directory_iterator(base_.path()))
        EXPECT_NE(entry.path().filename(), "PWNED") << "a folder name was run as a command";
    EXPECT_FALSE(fs::exists(log_dir_.path() / "PWNED"));
}

// As file managers hand them over: percent-encoded, the host empty or
// localhost, or no authority at all; a ' or $ left as it is.
TEST_F(Launcher, StartsTheProgramInTheFolderOfAFileUri) {
    // Columns: the folder's name, the same name as the URI writes it.
    const std::pair<const char*, const char*> names[] = {
        {"My Disk", "My%20Disk"},
        {"a#b", "a%23b"},
        {"\xC3\xBCn\xC3\xAF", "%C3%BCn%C3%AF"},
        {"\xC3\x84rger", "%c3%84rger"},
        {"50% off", "50%25%20off"},
        {"it's $HOME", "it's%20$HOME"},
        {"new\nline", "new%0Aline"},
        {"-n", "-n"},
        {"back\\slash", "back%5Cslash"},
    };
    for (const auto& [name, encoded] : names) {
        const fs::path folder = base_.path() / name;
        ASSERT_TRUE(fs::create_directory(folder)) << name;
        for (const char* form : {"file://", "file://localhost", "FILE://LocalHost", "file:"}) {
            const std::string given = uri(form, encoded);
            SCOPED_TRACE(given);
            const Outcome o = launch({given}, log_dir_.path());
            EXPECT_EQ(o.exit_code, 0) << o.err;
            EXPECT_EQ(stub_record(), "0\n" + fs::canonical(folder).string());
        }
    }
}

// A folder without Orvane.ini gets one of 30 seconds before the program
// starts, with the mode any new file gets there, and nothing else is left.
TEST_F(Launcher, WritesASettingsFileWhereThereIsNone) {
    const fs::path fresh = base_.path() / "fresh";
    fs::create_directory(fresh);
    const mode_t mask = umask(027);
    const Outcome o = launch({fresh.string()}, base_.path());
    umask(mask);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "orvane: Orvane.ini created: an access every 30 seconds\n");
    EXPECT_EQ(read_file(fresh / "Orvane.ini"), "30\n");
    EXPECT_EQ(fs::status(fresh / "Orvane.ini").permissions(), fs::perms(0640));
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh), {}), 1) << "a temporary file was left";
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(fresh).string());
}

// One that is there is never changed: a file, or a link to one, is read and warned
// about where it gives no interval; a name that is no file is refused, and none
// of them blocks or is written through.
TEST_F(Launcher, KeepsSettingsThereWarnsWhereTheyGiveNoIntervalAndRefusesWhatIsNoFile) {
    const std::string warning = "gives no interval: Orvane rewrites its files on every pass";
    const fs::path elsewhere = base_.path() / "elsewhere.ini";
    std::ofstream(elsewhere) << "45\n";
    // Columns: the folder; what its Orvane.ini is (a file holding the text, or a
    // link, FIFO or folder); the exit code; a word of its line ("" for none).
    enum Kind { file, link_to, fifo, folder };
    const struct {
        const char* name;
        Kind kind;
        const char* text;  // the file's bytes, or where the link points
        int exit_code;
        const char* says;
    } cases[] = {
        {"seven", file, "7\r\n", 0, ""},
        {"empty", file, "", 0, warning.c_str()},
        {"zero", file, "0\n", 0, warning.c_str()},
        {"negative", file, "-1\n", 0, warning.c_str()},
        {"linked", link_to, "../elsewhere.ini", 0, ""},
        {"dangling", link_to, "../nowhere.ini", 2, "a symbolic link to nothing"},
        {"to_null", link_to, "/dev/null", 2, "not a file"},
        {"fifo", fifo, "", 2, "a FIFO"},
        {"folder", folder, "", 2, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = base_.path() / c.name;
        fs::create_directory(dir);
        const fs::path ini = dir / "Orvane.ini";
        switch (c.kind) {
        case file: std::ofstream(ini, std::ios::binary) << c.text; break;
        case link_to: fs::create_symlink(c.text, ini); break;
        case fifo: ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); break;
        case folder: fs::create_directory(ini); break;
        }
        const Outcome o = launch({dir.string()}, base_.path());
        EXPECT_FALSE(o.timed_out) << "blocked";
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        if (*c.says == '\0') {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        }
        EXPECT_EQ(stub_record(), c.exit_code == 0 ? "0\n" + fs::canonical(dir).string() : "");
        if (c.kind == file) {
            EXPECT_EQ(read_file(ini), c.text);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "something was written beside it";
    }
    EXPECT_EQ(read_file(elsewhere), "45\n");
    EXPECT_FALSE(fs::exists(base_.path() / "nowhere.ini")) << "written through the link";
    EXPECT_TRUE(fs::is_empty(base_.path() / "folder/Orvane.ini"));
}

// The launcher's reading of a settings file against the program's own: it warns
// exactly where the real program says at start that it has no interval.
TEST_F(Launcher, WarnsExactlyWhereTheProgramReadsNoInterval) {
    const char* const contents[] = {
        "30",
        "0",
        "",
        "  30\r\n",
        "\n\n45",
        "30,60",
        "\"20\"",
        "\"0,5\"",
        "0.5",
        "0.51",
        "2.5",
        "-7",
        "&H3C",
        "&HFFFFFFFF",
        "&H0",
        "&h",
        "&B101",
        "&Q5",
        "abc",
        "30 seconds",
        "1e10",
        "1e2",
        "2147483647",
        "2147483647.5",
        "\t30",
        "inf",
        "nan",
        "0x10",
        "0x.8",
        "\xEF\xBB\xBF"
        "30",
        "+3",
        ".6",
        "-0",
        " \"5\"",
    };
    const std::string blanks_then_30 = std::string(65537, ' ') + "30";
    std::vector<std::string> cases(std::begin(contents), std::end(contents));
    cases.push_back(
        std::string("\0"
                    "30",
                    3));
    cases.push_back(
        std::string("3\0"
                    "0",
                    3));
    cases.push_back(blanks_then_30);
    cases.push_back(" " + blanks_then_30);
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 20)));
        const fs::path dir = base_.path() / "settings";
        fs::remove_all(dir);
        fs::create_directory(dir);
        std::ofstream(dir / "Orvane.ini", std::ios::binary) << text;
        const Outcome o = launch({dir.string()}, base_.path());
        EXPECT_EQ(o.exit_code, 0) << o.err;
        stub_record();
        const bool warned = o.err.find("gives no interval") != std::string::npos;

        ChildProcess program;
        ChildProcess::Options options;
        options.cwd = dir;
        options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
        options.output_file = log_dir_.path() / "program.output";
        ASSERT_TRUE(program.start({program_path()}, options));
        // The interval's line comes before the display's.
        ASSERT_TRUE(wait_for([&] { return program.output().find("no display") != std::string::npos; }, 5s));
        EXPECT_EQ(warned, program.output().find("gives no interval") != std::string::npos) << program.output();
        program.kill_now();
    }
}

// A standard error that is a terminal, with stand-ins for every desktop message
// that record where and when they ran.
class LauncherMessages : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        fs::create_directory(bin_);
        for (const char* tool : {"notify-send", "kdialog", "xmessage"}) {
            const fs::path stand_in = bin_ / tool;
            std::ofstream(stand_in) << "#!/bin/sh\nprintf '%s %s\\n' \"$(pwd)\" \"$*\" >> \"" << shown_.string()
                                    << "\"\n";
            fs::permissions(stand_in, fs::perms::owner_all);
        }
    }
    // The stand-in notify-send becomes one that is never taken.
    void notifications_hang() { std::ofstream(bin_ / "notify-send") << "#!/bin/sh\nexec sleep 60\n"; }

    EnvChanges desktop() const { return {{"PATH", bin_.string() + ":/usr/bin:/bin"}, {"DISPLAY", ":0"}}; }
    std::string shown() const { return read_file(shown_); }

    fs::path bin_ = log_dir_.path() / "bin";
    fs::path shown_ = log_dir_.path() / "shown.log";
};

TEST_F(LauncherMessages, NotificationFirstFromTheRootAndNothingButStandardErrorOnATerminal) {
    const fs::path a = base_.path() / "a";
    fs::create_directory(a);
    const Outcome o = launch({a.string()}, base_.path(), {}, desktop());
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(a).string());
    // From /, so that it holds nothing on the drive while it is up.
    EXPECT_TRUE(wait_for([&] { return shown().find("Orvane.ini created") != std::string::npos; }, 3s));
    EXPECT_EQ(shown().rfind("/ --app-name=Orvane", 0), 0U) << shown();
    EXPECT_EQ(shown().find("--msgbox"), std::string::npos) << "a dialog beside the notification";

    // On a terminal: the line there, and nothing on the desktop.
    fs::remove(shown_);
    const fs::path b = base_.path() / "b";
    fs::create_directory(b);
    int terminal = -1;
    int terminal_side = -1;
    ASSERT_EQ(openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr), 0);
    ChildProcess launcher;
    ChildProcess::Options options;
    options.cwd = base_.path();
    options.environment = desktop();
    options.environment["ORVANE_STUB_LOG"] = log_.string();
    options.output_file = log_dir_.path() / "launcher.output";
    options.error_pipe = terminal_side;
    ASSERT_TRUE(launcher.start({(tree_->prefix() / "bin/orvane-open").string(), b.string()}, options));
    EXPECT_EQ(launcher.wait_for_exit(10s), 0);
    close(terminal_side);
    char said[256] = {};
    const ssize_t n = read(terminal, said, sizeof said - 1);
    close(terminal);
    EXPECT_GT(n, 0);
    EXPECT_NE(std::string(said).find("orvane: Orvane.ini created"), std::string::npos) << said;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(b).string());
    EXPECT_FALSE(wait_for([&] { return fs::exists(shown_); }, 1s)) << shown();
}

// A notification that is never taken (a session bus that does not answer) neither
// holds up the program's start nor the launcher's end: after 2 s the dialog says it.
TEST_F(LauncherMessages, NotificationNeverTakenHoldsUpNothingAndGivesWayToADialog) {
    notifications_hang();
    const fs::path a = base_.path() / "a";
    fs::create_directory(a);
    const auto began = std::chrono::steady_clock::now();
    const Outcome o = launch({a.string()}, base_.path(), {}, desktop());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms) << "the message held up the start";
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(a).string());
    // At the screen's corner, away from Orvane's window in the middle.
    EXPECT_TRUE(
        wait_for([&] { return shown().find("--geometry +32+32 --title Orvane --msgbox") != std::string::npos; }, 4s))
        << "no dialog after the notification's time limit";
    EXPECT_EQ(shown().rfind("/ ", 0), 0U) << shown();
}

// The real notify-send against a session bus that takes the connection and never
// answers (a stopped dbus-daemon): the program starts at once all the same.
TEST_F(Launcher, StoppedSessionBusHoldsUpNeitherTheStartNorARefusal) {
    if (!have_command("notify-send") || !have_command("dbus-daemon"))
        GTEST_SKIP() << "needs notify-send and dbus-daemon (scripts/install-deps test)";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start(log_dir_.path().string()));
    bus.stop();
    const EnvChanges env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"PATH", "/usr/bin:/bin"}};
    const fs::path a = base_.path() / "a";
    fs::create_directory(a);
    auto began = std::chrono::steady_clock::now();
    const Outcome started = launch({a.string()}, base_.path(), {}, env);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms) << "the message held up the start";
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(a).string());
    began = std::chrono::steady_clock::now();
    const Outcome refused = launch({(base_.path() / "missing").string()}, base_.path(), {}, env);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms) << "the refusal waited for its message";
    EXPECT_EQ(refused.exit_code, 2);
    bus.resume();
}

// The script offered for GNOME Files, run as GNOME Files runs scripts: in the
// folder shown, with the selected names as arguments, or with none and the
// folder shown as a URI.
TEST_F(Launcher, ScriptForGnomeFilesStartsTheSelectedFolderOrTheOneShown) {
    const fs::path script = tree_->prefix() / "share/orvane/Keep this drive awake with Orvane";
    const EnvChanges env{{"PATH", (tree_->prefix() / "bin").string() + ":/usr/bin:/bin"}};
    fs::create_directory(base_.path() / "-n");
    fs::create_directory(base_.path() / "shown here");
    std::ofstream(base_.path() / "-n/Orvane.ini") << "60\n";
    std::ofstream(base_.path() / "shown here/Orvane.ini") << "60\n";

    const Outcome selected = launch({"-n"}, base_.path(), script, env);
    EXPECT_EQ(selected.exit_code, 0) << selected.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(base_.path() / "-n").string());

    EnvChanges shown = env;
    shown["NAUTILUS_SCRIPT_CURRENT_URI"] = uri("file://", "shown%20here");
    const Outcome nothing_selected = launch({}, base_.path(), script, shown);
    EXPECT_EQ(nothing_selected.exit_code, 0) << nothing_selected.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(base_.path() / "shown here").string());
}

TEST_F(Launcher, FindsTheProgramWhenStartedThroughALink) {
    const fs::path link = base_.path() / "orvane-open";
    fs::create_symlink(tree_->prefix() / "bin/orvane-open", link);
    const Outcome o = launch({base_.path().string()}, base_.path(), link);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(base_.path()).string());
}

TEST_F(Launcher, HelpSaysHowToUseItAndStartsNothing) {
    const Outcome o = launch({"--help"}, base_.path());
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out.rfind("Usage: orvane-open FOLDER\n", 0), 0U) << o.out;
    EXPECT_NE(o.out.find("man orvane"), std::string::npos);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(stub_record(), "");
    EXPECT_TRUE(fs::is_empty(base_.path()));
}

TEST_F(Launcher, StartsNothingWithoutAUsableFolder) {
    std::ofstream(base_.path() / "a-file") << "x";
    fs::create_directory(base_.path() / "folder");
    // Columns: the launcher's arguments, a word its message must hold.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Open a folder"},
        {{""}, "Open a folder"},
        {{"missing"}, "Not a folder"},
        {{"a-file"}, "Not a folder"},
        {{"folder", "folder"}, "Open a folder"},
        {{uri("file://", "a-file")}, "Not a folder"},
        {{uri("file://otherhost", "folder")}, "otherhost"},
        {{uri("file://", "folder#top")}, "Not a folder"},  // a fragment, not a name
        {{uri("file://", "fold%zzer")}, "Not a folder"},
        {{uri("file://", "folder%00")}, "Not a folder"},
        {{"file:folder"}, "Not a folder"},
        {{"file://tmp"}, "not a folder on tmp"},  // a host named tmp, not the folder /tmp
        {{"file://"}, "Not a folder"},
        {{"http://example.com/folder"}, "http://example.com/folder"},
        {{"sftp://host" + base_.path().string() + "/folder"}, "sftp://"},
    };
    for (const auto& [args, word] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome o = launch(args, base_.path());
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.err.rfind("orvane: ", 0), 0U) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        EXPECT_NE(o.err.find(word), std::string::npos) << o.err;
        EXPECT_EQ(stub_record(), "") << "the program was started";
    }
    EXPECT_FALSE(fs::exists(base_.path() / "folder/Orvane.ini")) << "written for a refused URI";
}

// A stand-in systemctl first on PATH: it records each call, one line of
// arguments each, and answers is-enabled from a list of enabled units; a call
// whose verb is in ORVANE_STUB_SYSTEMCTL_FAIL fails with a message.
class StartWithTheDrive : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        if (HasFatalFailure()) return;
        if (geteuid() != 0) GTEST_SKIP() << "mounting the test's drive needs root";
        ASSERT_TRUE(have_command("systemd-escape") && have_command("findmnt")) << "systemd or util-linux is missing";
        fs::create_directories(drive_);
        ASSERT_EQ(mount("orvane-test", drive_.c_str(), "tmpfs", 0, "size=1m"), 0) << "no tmpfs at " << drive_;
        fs::create_directory(bin_);
        std::ofstream(bin_ / "systemctl")
            << "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> \"$STUB_LOG\"\n"
               "for verb; do case $verb in --*) ;; *) break ;; esac; done\n"
               "case \" $ORVANE_STUB_SYSTEMCTL_FAIL \" in *\" $verb \"*)\n"
               "  echo \"Failed to $verb: Unit file orvane@.service does not exist.\" >&2; exit 1 ;;\n"
               "esac\n"
               "if [ \"$verb\" = is-enabled ]; then\n"
               "  for unit; do :; done\n"
               "  grep -qxF -- \"$unit\" \"$STUB_ENABLED\" 2>/dev/null; exit\n"
               "fi\n";
        fs::permissions(bin_ / "systemctl", fs::perms::owner_all);
    }
    void TearDown() override {
        if (fs::exists(drive_)) umount2(drive_.c_str(), MNT_DETACH);
    }

    Outcome launch_with(const std::vector<std::string>& args, const EnvChanges& extra = {}) {
        EnvChanges env{{"PATH", bin_.string() + ":/usr/bin:/bin"},
                       {"HOME", home_.string()},
                       {"XDG_CONFIG_HOME", (home_ / "config").string()},
                       {"STUB_LOG", calls_.string()},
                       {"STUB_ENABLED", enabled_.string()}};
        for (const auto& [name, value] : extra) env[name] = value;
        return launch(args, base_.path(), {}, env);
    }
    // The calls of systemctl so far, one line each; forgets them.
    std::vector<std::string> calls() {
        const std::vector<std::string> made = lines(read_file(calls_));
        fs::remove(calls_);
        return made;
    }
    static std::string escaped(const fs::path& path) {
        return trimmed(run({"systemd-escape", "--path", "--", path.string()}).out);
    }
    fs::path dropin(const fs::path& mount_point) const {
        return home_ / "config/systemd/user" / ("orvane@" + escaped(mount_point) + ".service.d") / "folder.conf";
    }

    fs::path drive_ = base_.path() / "drive";
    fs::path bin_ = log_dir_.path() / "bin";
    fs::path home_ = log_dir_.path() / "home";
    fs::path calls_ = log_dir_.path() / "systemctl.calls";
    fs::path enabled_ = log_dir_.path() / "enabled";
};

// On the drive's top folder the unit of its mount point is enabled and
// (re)started, with nothing more; the folder gets its settings file first, as the unit runs
// Orvane itself, and the message says how to undo it.
TEST_F(StartWithTheDrive, AtMountEnablesTheUnitOfTheDrivesMountPoint) {
    const std::string unit = "orvane@" + escaped(drive_) + ".service";
    const Outcome o = launch_with({"--at-mount", drive_.string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable -- " + unit,
                                                 "--user restart -- " + unit}));
    EXPECT_EQ(read_file(drive_ / "Orvane.ini"), "30\n");
    EXPECT_NE(o.err.find("orvane-open --forget '" + drive_.string() + "'"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dropin(drive_)));
    EXPECT_EQ(stub_record(), "") << "Orvane was started by the launcher, not by the unit";

    // Given as a URI, as Nemo hands it over, the same.
    const Outcome uri = launch_with({"--at-mount", "file://" + drive_.string()});
    EXPECT_EQ(uri.exit_code, 0) << uri.err;
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable -- " + unit,
                                                 "--user restart -- " + unit}));
}

// A folder below the mount point: the mount point's unit, and a drop-in that runs
// Orvane in that folder, its name quoted as systemd reads an ExecStart word.
TEST_F(StartWithTheDrive, AtMountOnAFolderOfTheDriveRunsOrvaneThere) {
    const fs::path folder = drive_ / "My \"photos\" 100% \\ $HOME";
    fs::create_directory(folder);
    const Outcome o = launch_with({"--at-mount", folder.string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::string unit = "orvane@" + escaped(drive_) + ".service";
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable -- " + unit,
                                                 "--user restart -- " + unit}));
    const std::string program = fs::canonical(tree_->prefix() / "bin/orvane").string();
    const std::string quoted = "\"" + drive_.string() + "/My \\\"photos\\\" 100%% \\\\ $HOME\"";
    EXPECT_EQ(read_file(dropin(drive_)), "[Service]\nExecStart=\nExecStart=:\"" + program + "\" " + quoted + "\n");
    EXPECT_EQ(read_file(folder / "Orvane.ini"), "30\n");
    EXPECT_FALSE(fs::exists(drive_ / "Orvane.ini"));

    // The top folder afterwards: its drop-in goes.
    EXPECT_EQ(launch_with({"--at-mount", drive_.string()}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dropin(drive_).parent_path()));
}

// --forget finds the enabled unit from the folder or any folder above it, also
// when the drive is not mounted, disables it and removes its drop-in.
TEST_F(StartWithTheDrive, ForgetDisablesTheUnitOfTheFoldersDrive) {
    const fs::path folder = drive_ / "sub/folder";
    fs::create_directories(folder);
    ASSERT_EQ(launch_with({"--at-mount", folder.string()}).exit_code, 0);
    const std::string unit = "orvane@" + escaped(drive_) + ".service";
    calls();
    ASSERT_TRUE(fs::exists(dropin(drive_)));
    write_file(enabled_, unit + "\n");

    const Outcome o = launch_with({"--forget", folder.string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::vector<std::string> made = calls();
    ASSERT_GE(made.size(), 3U);
    EXPECT_EQ(made[made.size() - 2], "--user disable --now -- " + unit);
    EXPECT_EQ(made.back(), "--user daemon-reload");
    for (std::size_t i = 0; i + 2 < made.size(); ++i) EXPECT_EQ(made[i].rfind("--user is-enabled --quiet -- ", 0), 0U);
    EXPECT_FALSE(fs::exists(dropin(drive_).parent_path()));
    EXPECT_NE(o.err.find(drive_.string()), std::string::npos) << o.err;

    // The drive away: the same folder, now missing, still leads to the unit.
    ASSERT_EQ(umount2(drive_.c_str(), 0), 0);
    const Outcome away = launch_with({"--forget", folder.string()});
    EXPECT_EQ(away.exit_code, 0) << away.err;
    EXPECT_EQ(calls().rbegin()[1], "--user disable --now -- " + unit);

    // Nothing enabled for it: says so, and changes nothing.
    fs::remove(enabled_);
    const Outcome nothing = launch_with({"--forget", folder.string()});
    EXPECT_EQ(nothing.exit_code, 2);
    EXPECT_NE(nothing.err.find("does not start with the drive"), std::string::npos) << nothing.err;
    for (const std::string& call : calls()) EXPECT_EQ(call.rfind("--user is-enabled", 0), 0U) << call;
}

// What systemctl refuses, and what the options refuse themselves, ends in one
// line and exit code 2, with Orvane not started.
TEST_F(StartWithTheDrive, RefusalsSayWhyInOneLine) {
    // Columns: the arguments, the verbs systemctl fails, a word the message holds.
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
        {{"--at-mount", drive_.string()}, "enable", "does not exist"},
        {{"--at-mount"}, "", "Usage: orvane-open --at-mount FOLDER"},
        {{"--at-mount", drive_.string(), drive_.string()}, "", "Usage"},
        {{"--at-mount", (drive_ / "missing").string()}, "", "Not a folder"},
        {{"--at-mount", "sftp://host/folder"}, "", "sftp://"},
        {{"--forget"}, "", "Usage: orvane-open --forget FOLDER"},
        {{"--forget", drive_.string()}, "", "does not start with the drive"},
        {{"--add-to-files", "extra"}, "", "Usage"},
    };
    write_file(drive_ / "Orvane.ini", "60\n");
    for (const auto& [args, failing, word] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome o = launch_with(args, {{"ORVANE_STUB_SYSTEMCTL_FAIL", failing}});
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.err.rfind("orvane: ", 0), 0U) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        EXPECT_NE(o.err.find(word), std::string::npos) << o.err;
        EXPECT_EQ(stub_record(), "");
        calls();
    }
}

TEST_F(Launcher, AddToFilesCopiesBothScriptsIntoTheUsersScriptsFolder) {
    const fs::path data = base_.path() / "data";
    const Outcome o = launch({"--add-to-files"}, base_.path(), {}, {{"XDG_DATA_HOME", data.string()}});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    for (const char* name : {"Keep this drive awake with Orvane", "Keep this drive awake whenever it is plugged in"}) {
        SCOPED_TRACE(name);
        const fs::path copied = data / "nautilus/scripts" / name;
        EXPECT_EQ(read_file(copied), read_file(tree_->prefix() / "share/orvane" / name));
        EXPECT_NE(fs::status(copied).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_NE(o.err.find("Scripts"), std::string::npos) << o.err;
    EXPECT_EQ(stub_record(), "");
}

}  // namespace
