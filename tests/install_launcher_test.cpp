// The installed launcher orvane-open, with a stand-in program that records
// where and how it was started: folder names that a shell would misread must
// arrive intact, as paths and as file:// URIs; a folder without a settings
// file gets one; and without a usable local folder nothing may start.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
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
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    const fs::path lock =
        runtime.path() / ("orvane-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + ".lock");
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

}  // namespace
