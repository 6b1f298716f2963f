// Orvane's two entries in each file manager's own context menu of a folder, with
// the installed tree's folder actions: the file manager runs on a private Xvfb
// with a session bus, an accessibility bus and a home folder of the test's own,
// and tests/tools/file_manager_menu.py right-clicks the folder with XTEST and
// reads the menu that opens through AT-SPI, as a screen reader reads it. A file
// manager that is not installed, or AT-SPI that can not run, skips with the reason.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <memory>
#include <signal.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct FileManagerCase {
    const char* name;
    std::vector<std::string> command;  // the folder shown is appended
    const char* application;           // its name on the accessibility bus
    const char* submenu;               // where the entries are: "Send To > ", or ""
    // Files written into the home folder first (its settings), as path, contents.
    std::vector<std::pair<const char*, const char*>> settings;
    EnvChanges environment;
    const char* needs_package;  // a package without which it shows no actions, or nullptr
    int click_x;                // where to click, from the item's left edge; -1 its middle
};

void PrintTo(const FileManagerCase& c, std::ostream* os) { *os << c.name; }

bool package_installed(const std::string& name) {
    return run({"dpkg-query", "-W", "-f=${Status}", name}).out == "install ok installed";
}

// The session the file manager and the menu reader run in, and the reader's exit
// code: 0 with the menu read, 1 when it did not show, 3 without an accessibility bus.
const char* session_script = R"(
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
    { echo "the accessibility bus (at-spi2-core) did not start" >"$MENU_ERR"; exit 3; }
"$@" >"$FM_LOG" 2>&1 &
fm=$!
"$MENU_PYTHON" "$MENU_HELPER" "$MENU_APP" "$MENU_ITEM" 20 $MENU_X >"$MENU_OUT" 2>"$MENU_ERR"
code=$?
kill $fm 2>/dev/null
exit $code
)";

class FileManagerMenu : public testing::TestWithParam<FileManagerCase> {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<InstalledTree>(); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(tree_->ok()) << tree_->log();
        const FileManagerCase& c = GetParam();
        if (!have_command(c.command.front())) GTEST_SKIP() << c.command.front() << " is not installed";
        if (c.needs_package != nullptr && !package_installed(c.needs_package))
            GTEST_SKIP() << c.needs_package << " is not installed: " << c.name << " shows no actions without it";
        if (!have_command("dbus-run-session") || !have_command("dbus-send")) GTEST_SKIP() << "dbus is not installed";
        const Outcome python = run({python_, "-c", "import gi; gi.require_version('Atspi', '2.0')"});
        if (python.exit_code != 0) GTEST_SKIP() << "no AT-SPI for " << python_ << " (gir1.2-atspi-2.0): " << python.err;
        ASSERT_TRUE(x_.ok()) << x_.error();
    }

    static inline std::unique_ptr<InstalledTree> tree_;
    const std::string python_ = "/usr/bin/python3";
    XServer x_{1024, 768};
    TempFolder scratch_;
};

TEST_P(FileManagerMenu, ShowsBothEntriesOnAFolder) {
    const FileManagerCase& c = GetParam();
    const fs::path home = scratch_.path() / "home";
    const fs::path shown = scratch_.path() / "shown";
    fs::create_directories(shown / "USB drive");
    for (const auto& [path, contents] : c.settings) {
        fs::create_directories((home / path).parent_path());
        write_file(home / path, contents);
    }
    EnvChanges env{{"PATH", (tree_->prefix() / "bin").string() + ":/usr/bin:/bin"},
                   {"HOME", home.string()},
                   {"DISPLAY", x_.display_name()},
                   {"XDG_DATA_HOME", (home / ".local/share").string()},
                   {"XDG_DATA_DIRS", (tree_->prefix() / "share").string() + ":/usr/share"},
                   {"XDG_CONFIG_HOME", (home / ".config").string()},
                   {"XDG_CACHE_HOME", (home / ".cache").string()},
                   {"XDG_RUNTIME_DIR", std::nullopt},
                   {"XDG_CURRENT_DESKTOP", std::nullopt},
                   {"GSETTINGS_BACKEND", "memory"},
                   {"NO_AT_BRIDGE", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"MENU_PYTHON", python_},
                   {"MENU_HELPER", ORVANE_SOURCE_DIR "/tests/tools/file_manager_menu.py"},
                   {"MENU_APP", c.application},
                   {"MENU_ITEM", "USB drive"},
                   {"MENU_X", c.click_x < 0 ? "" : std::to_string(c.click_x)},
                   {"MENU_OUT", (scratch_.path() / "menu.out").string()},
                   {"MENU_ERR", (scratch_.path() / "menu.err").string()},
                   {"FM_LOG", (scratch_.path() / "file-manager.log").string()}};
    for (const auto& [name, value] : c.environment) env[name] = value;
    std::vector<std::string> argv{"dbus-run-session", "--", "sh", "-c", session_script, "sh"};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    argv.push_back(shown.string());

    ChildProcess session;
    ChildProcess::Options options;
    options.environment = env;
    options.cwd = home.parent_path();
    options.output_file = scratch_.path() / "session.log";
    options.own_process_group = true;
    ASSERT_TRUE(session.start(argv, options));
    const int code = session.wait_for_exit(60s);
    kill(-session.pid(), SIGKILL);  // what the bus started for the file manager
    const std::string why = read_file(scratch_.path() / "menu.err");
    if (code == 3) GTEST_SKIP() << "AT-SPI can not run here: " << why;
    ASSERT_EQ(code, 0) << why << "\n" << read_file(scratch_.path() / "file-manager.log");

    const std::vector<std::string> menu = lines(read_file(scratch_.path() / "menu.out"));
    std::string listed;
    for (const std::string& entry : menu) listed += "  " + entry + "\n";
    for (const char* label : {"Keep this drive awake with Orvane", "Keep this drive awake whenever it is plugged in"}) {
        EXPECT_NE(std::find(menu.begin(), menu.end(), std::string(c.submenu) + label), menu.end())
            << "no \"" << c.submenu << label << "\" in the menu:\n"
            << listed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileManagers, FileManagerMenu,
    testing::Values(
        // Thunar's folder view lists its items to AT-SPI in the detailed list only.
        FileManagerCase{
            "Thunar",
            {"thunar"},
            "thunar",
            "Send To > ",
            {{".config/xfce4/xfconf/xfce-perchannel-xml/thunar.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"thunar\" version=\"1.0\">\n"
              "  <property name=\"last-view\" type=\"string\" value=\"ThunarDetailsView\"/>\n</channel>\n"}},
            {},
            nullptr,
            -1},
        // PCManFM is a GTK 2 program: its AT-SPI bridge is a module to load, and
        // its actions come from libfm's modules. Its icon view names no item.
        FileManagerCase{"PCManFM",
                        {"pcmanfm"},
                        "pcmanfm",
                        "",
                        {{".config/pcmanfm/default/pcmanfm.conf", "[ui]\nview_mode=list\n"}},
                        {{"GTK_MODULES", "gail:atk-bridge"}},
                        "libfm-modules",
                        -1},
        // caja-actions puts the actions in a submenu of its own unless told otherwise.
        FileManagerCase{
            "Caja", {"caja", "--no-desktop"}, "caja", "Caja-Actions actions > ", {}, {}, "caja-actions", -1},
        // Nemo's icon view places no item for AT-SPI, and its list view takes a click
        // beside the name for one on the background: the click goes on the icon.
        FileManagerCase{
            "Nemo",
            {"nemo"},
            "nemo",
            "",
            {{".config/glib-2.0/settings/keyfile", "[org/nemo/preferences]\ndefault-folder-viewer='list-view'\n"}},
            {{"GSETTINGS_BACKEND", "keyfile"}},
            nullptr,
            10}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Dolphin's folder view (KItemListView) names none of its items to AT-SPI, and
// under Xvfb Dolphin joins the accessibility bus only now and then, so its menu
// can not be read this way; its service menu is checked as a file by the
// install-tree tests. (Nor does install-deps install it: with
// --no-install-recommends it brings about 420 packages, 1.4 GB, beside the other
// file managers.)
TEST(FileManagerMenuDolphin, CanNotBeReadThroughAtSpi) {
    GTEST_SKIP() << "Dolphin's folder view names no item to AT-SPI, and under Xvfb it joins the accessibility bus "
                    "only now and then: its menu is not read here";
}

}  // namespace
