// The installed desktop entry, started the way a desktop starts it (gio
// launch) under a private Xvfb: on a folder, given as a path or a URI, it
// keeps that folder's drive awake; on nothing it writes nothing, least of all
// into the home folder.
#include <gtest/gtest.h>

#include "packaging/icon_source.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/process_inspection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <fstream>
#include <signal.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uintmax_t keep_awake_file_size = 65'536 + 2;

class DesktopEntry : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok()) << tree_.log();
        ASSERT_TRUE(have_command("gio")) << "libglib2.0-bin is missing";
        ASSERT_TRUE(x_.ok()) << x_.error();
        fs::create_directory(home_);
    }

    // What a desktop session gives the programs that it starts.
    EnvChanges session() const {
        return {{"PATH", (tree_.prefix() / "bin").string() + ":/usr/bin:/bin"},
                {"HOME", home_.string()},
                {"DISPLAY", x_.display_name()},
                {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                {"XDG_DATA_DIRS", (tree_.prefix() / "share").string() + ":/usr/share"},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                // No session bus: nothing may wait for one, nor start one.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus"},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }

    // gio's exit code; its output, and that of what it starts, goes to gio_log_.
    std::optional<int> gio_launch(const std::vector<std::string>& files,
                                  const std::string& entry = "share/applications/orvane.desktop") {
        std::vector<std::string> argv{"gio", "launch", (tree_.prefix() / entry).string()};
        argv.insert(argv.end(), files.begin(), files.end());
        // A menu starts its programs in the home folder. The started program
        // inherits gio's output, so a pipe would stay open: log to a file.
        ChildProcess gio;
        ChildProcess::Options options;
        options.environment = session();
        options.cwd = home_;
        options.output_file = gio_log_;
        options.own_process_group = true;
        if (!gio.start(argv, options)) return std::nullopt;
        const int code = gio.wait_for_exit(std::chrono::seconds(20));
        if (code == -1) return std::nullopt;
        return code;
    }

    std::vector<fs::path> orvane_files_in_home() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(home_))
            if (entry.path().filename().string().rfind("Orvane", 0) == 0) found.push_back(entry.path());
        return found;
    }

    // Ends every orvane of this test's installed tree; how many there were.
    std::size_t stop_installed_orvane() {
        const fs::path program = fs::canonical(tree_.prefix() / "bin/orvane");
        const std::vector<pid_t> running = processes_running(program);
        for (pid_t pid : running) kill(pid, SIGTERM);
        EXPECT_TRUE(wait_for([&] { return processes_running(program).empty(); }, std::chrono::seconds(10)))
            << "orvane did not end on SIGTERM";
        return running.size();
    }

    InstalledTree tree_;
    XServer x_{640, 480};
    TempFolder scratch_;
    fs::path home_ = scratch_.path() / "home";
    fs::path gio_log_ = scratch_.path() / "gio.log";
};

TEST_F(DesktopEntry, OpenedOnAFolderKeepsThatDriveAwake) {
    const fs::path drive = scratch_.path() / "my drive $USER";
    fs::create_directory(drive);
    std::ofstream(drive / "Orvane.ini") << "1\r\n";

    ASSERT_EQ(gio_launch({drive.string()}), std::optional<int>(0)) << read_file(gio_log_);

    const fs::path first = drive / "OrvaneF1.txt";
    const bool accessed = wait_for(
        [&] {
            std::error_code ec;
            return fs::file_size(first, ec) == keep_awake_file_size;
        },
        std::chrono::seconds(15));

    const std::size_t running = stop_installed_orvane();

    ASSERT_TRUE(accessed) << "no keep-awake file of " << keep_awake_file_size << " bytes in the folder\n"
                          << read_file(gio_log_);
    EXPECT_EQ(running, 1U) << "one orvane started";
    EXPECT_EQ(orvane_files_in_home(), std::vector<fs::path>{});
}

// A URI as a file manager hands it over, to the application entry and to
// Thunar's Send To entry (which Thunar starts the same way), on a folder
// without a settings file: it gets one of 30 seconds, and Orvane runs there.
TEST_F(DesktopEntry, OpenedOnAFileUriStartsInThatFolderWithASettingsFile) {
    // Columns: the entry, the folder's name, that name as the URI writes it.
    const struct {
        const char* entry;
        const char* name;
        const char* encoded;
    } cases[] = {{"share/applications/orvane.desktop", "new drive \xC3\xBC", "new%20drive%20%C3%BC"},
                 {"share/Thunar/sendto/orvane.desktop", "sent #2", "sent%20%232"}};
    for (const auto& [entry, name, encoded] : cases) {
        SCOPED_TRACE(entry);
        const fs::path drive = scratch_.path() / name;
        fs::create_directory(drive);
        const std::string uri = "file://" + scratch_.path().string() + "/" + encoded;

        ASSERT_EQ(gio_launch({uri}, entry), std::optional<int>(0)) << read_file(gio_log_);
        // The launcher writes the settings file in the folder it reached, then
        // becomes orvane (which leaves the folder between accesses, 30 s apart).
        const fs::path program = fs::canonical(tree_.prefix() / "bin/orvane");
        EXPECT_TRUE(wait_for([&] { return fs::exists(drive / "Orvane.ini") && !processes_running(program).empty(); },
                             std::chrono::seconds(15)))
            << "no settings file in the folder, or no orvane\n"
            << read_file(gio_log_);
        EXPECT_EQ(read_file(drive / "Orvane.ini"), "30\n");
        EXPECT_EQ(stop_installed_orvane(), 1U);
    }
    EXPECT_EQ(orvane_files_in_home(), std::vector<fs::path>{});
}

// Docks and task bars match a window to its entry by StartupWMClass and show
// the entry's icon: both must be the window's own.
TEST_F(DesktopEntry, ItsWindowMatchesTheEntryAndShowsTheInstalledIcon) {
    const fs::path drive = scratch_.path() / "drive";
    fs::create_directory(drive);
    std::ofstream(drive / "Orvane.ini") << "60\n";
    ASSERT_EQ(gio_launch({drive.string()}), std::optional<int>(0)) << read_file(gio_log_);

    const std::string entry = read_file(tree_.prefix() / "share/applications/orvane.desktop");
    const std::string key = "\nStartupWMClass=";
    const auto at = entry.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string wm_class = entry.substr(at + key.size(), entry.find('\n', at + 1) - at - key.size());

    const Window window = wait_for_window_by_class(x_.display(), wm_class);
    std::vector<std::uint32_t> icon;
    if (window != 0) icon = net_wm_icon(x_.display(), window);
    stop_installed_orvane();
    ASSERT_NE(window, 0U) << "no window of class " << wm_class << "\n" << read_file(gio_log_);

    // The installed PNGs hold program_icon_picture() scaled up 1, 2 and 4 times, as
    // the icon tests show; the window offers those sizes with the same pixels, beside
    // smaller and in-between ones.
    const packaging::Picture installed = packaging::program_icon_picture();
    int matched = 0;
    std::size_t item = 0;
    while (item + 2 <= icon.size()) {
        const std::size_t side = icon[item];
        ASSERT_EQ(icon[item + 1], side);
        ASSERT_LE(item + 2 + side * side, icon.size());
        if (side % static_cast<std::size_t>(installed.width) == 0) {
            const packaging::Picture scaled =
                packaging::scale_nearest(installed, static_cast<int>(side) / installed.width);
            EXPECT_TRUE(std::equal(scaled.argb.begin(), scaled.argb.end(), icon.begin() + static_cast<long>(item) + 2))
                << side;
            ++matched;
        }
        item += 2 + side * side;
    }
    EXPECT_EQ(item, icon.size());
    EXPECT_EQ(matched, 3) << "the window offers the installed sizes 32, 64 and 128";
}

// With no notification service, the message that a settings file was written
// is a dialog; it must leave Orvane's window, which opens in the middle of the
// screen, uncovered, under a window manager too.
TEST_F(DesktopEntry, ItsMessageDialogLeavesTheWindowUncovered) {
    if (!have_command("xmessage") || !have_command("openbox")) GTEST_SKIP() << "needs xmessage and openbox";
    ChildProcess window_manager;
    ASSERT_TRUE(window_manager.start({"openbox", "--sm-disable"}, x_.display_name()));
    ASSERT_TRUE(wait_for_window_manager(x_.display())) << "openbox did not start";
    const fs::path drive = scratch_.path() / "new drive";
    fs::create_directory(drive);
    ASSERT_EQ(gio_launch({drive.string()}), std::optional<int>(0)) << read_file(gio_log_);

    const Window window = wait_for_window_by_class(x_.display(), "Orvane");
    const Window dialog = wait_for_window_by_class(x_.display(), "Xmessage", 10s);
    const Geometry w = window != 0 ? window_geometry(x_.display(), window) : Geometry{};
    const Geometry d = dialog != 0 ? window_geometry(x_.display(), dialog) : Geometry{};
    stop_installed_orvane();
    ASSERT_NE(window, 0U) << read_file(gio_log_);
    ASSERT_NE(dialog, 0U) << "no dialog\n" << read_file(gio_log_);
    const bool apart = d.x + d.width <= w.x || w.x + w.width <= d.x || d.y + d.height <= w.y || w.y + w.height <= d.y;
    EXPECT_TRUE(apart) << "the dialog at " << d.x << "," << d.y << " " << d.width << "x" << d.height
                       << " covers the window at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
}

TEST_F(DesktopEntry, OpenedOnNothingWritesNothingAndSaysSo) {
    EXPECT_EQ(gio_launch({}), std::optional<int>(0)) << read_file(gio_log_);

    const std::string launcher = (tree_.prefix() / "bin/orvane-open").string();
    EXPECT_TRUE(wait_for([&] { return !any_process_mentions(launcher); }, std::chrono::seconds(10)))
        << "the launcher did not return";
    const fs::path program = fs::canonical(tree_.prefix() / "bin/orvane");
    EXPECT_EQ(processes_running(program), std::vector<pid_t>{});
    EXPECT_EQ(orvane_files_in_home(), std::vector<fs::path>{});

    if (have_command("xmessage") && have_command("xwininfo")) {
        // With no notification service, a small dialog tells the user what to do.
        EXPECT_TRUE(wait_for(
            [&] {
                const Outcome tree = run({"xwininfo", "-root", "-tree"}, {{"DISPLAY", x_.display_name()}});
                return tree.out.find("\"Orvane\"") != std::string::npos;
            },
            std::chrono::seconds(10)))
            << "no window titled Orvane appeared";
    }
}

}  // namespace
