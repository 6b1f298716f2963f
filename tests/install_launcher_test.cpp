// The installed launcher orvane-open, with a stand-in program that records
// where and how it was started: folder names that a shell would misread must
// arrive intact, as paths and as file:// URIs; a folder without a settings
// file gets one; and without a usable local folder nothing may start. And its
// options that set up the start with a drive, against a stand-in systemctl that
// records what it is asked, and that copy the scripts for GNOME Files.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"

#include <fstream>
#include <memory>
#include <sys/mount.h>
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

        const Outcome relative = launch({name}, base_.path());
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
// starts; one that is there, whatever it holds, is never touched.
TEST_F(Launcher, WritesASettingsFileOnlyWhereThereIsNone) {
    const std::string created = "orvane: Orvane.ini created: an access every 30 seconds\n";
    const fs::path fresh = base_.path() / "fresh";
    fs::create_directory(fresh);
    const Outcome first = launch({fresh.string()}, base_.path());
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, created);
    EXPECT_EQ(read_file(fresh / "Orvane.ini"), "30\n");
    EXPECT_EQ(stub_record(), "0\n" + fs::canonical(fresh).string());

    // Columns: the folder, what its Orvane.ini holds ("" for an empty file), or
    // where the link named Orvane.ini points (a path that does not exist).
    const struct {
        const char* folder;
        const char* holds;
        const char* link_to;
    } kept[] = {{"seven", "7\r\n", nullptr}, {"empty", "", nullptr}, {"linked", nullptr, "elsewhere.ini"}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.folder);
        const fs::path folder = base_.path() / k.folder;
        fs::create_directory(folder);
        const fs::path ini = folder / "Orvane.ini";
        if (k.holds != nullptr) std::ofstream(ini, std::ios::binary) << k.holds;
        if (k.link_to != nullptr) fs::create_symlink(base_.path() / k.link_to, ini);
        const auto written =
            fs::symlink_status(ini).type() == fs::file_type::symlink ? fs::file_time_type{} : fs::last_write_time(ini);
        const Outcome o = launch({folder.string()}, base_.path());
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(stub_record(), "0\n" + fs::canonical(folder).string());
        if (k.holds != nullptr) {
            EXPECT_EQ(read_file(ini), k.holds);
            EXPECT_EQ(fs::last_write_time(ini), written);
        }
        if (k.link_to != nullptr) {
            EXPECT_EQ(fs::symlink_status(ini).type(), fs::file_type::symlink);
            EXPECT_FALSE(fs::exists(base_.path() / k.link_to)) << "written through the link";
        }
    }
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

// On the drive's top folder the unit of its mount point is enabled and started,
// with nothing more; the folder gets its settings file first, as the unit runs
// Orvane itself, and the message says how to undo it.
TEST_F(StartWithTheDrive, AtMountEnablesTheUnitOfTheDrivesMountPoint) {
    const std::string unit = "orvane@" + escaped(drive_) + ".service";
    const Outcome o = launch_with({"--at-mount", drive_.string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable --now -- " + unit}));
    EXPECT_EQ(read_file(drive_ / "Orvane.ini"), "30\n");
    EXPECT_NE(o.err.find("orvane-open --forget '" + drive_.string() + "'"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dropin(drive_)));
    EXPECT_EQ(stub_record(), "") << "Orvane was started by the launcher, not by the unit";

    // Given as a URI, as Nemo hands it over, the same.
    const Outcome uri = launch_with({"--at-mount", "file://" + drive_.string()});
    EXPECT_EQ(uri.exit_code, 0) << uri.err;
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable --now -- " + unit}));
}

// A folder below the mount point: the mount point's unit, and a drop-in that runs
// Orvane in that folder, its name quoted as systemd reads an ExecStart word.
TEST_F(StartWithTheDrive, AtMountOnAFolderOfTheDriveRunsOrvaneThere) {
    const fs::path folder = drive_ / "My \"photos\" 100% \\ $HOME";
    fs::create_directory(folder);
    const Outcome o = launch_with({"--at-mount", folder.string()});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload",
                                                 "--user enable --now -- orvane@" + escaped(drive_) + ".service"}));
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
