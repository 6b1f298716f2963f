// The Windows installer under Wine, end to end: installed silently for all users
// and for the current user alone, read back from the prefix's files and with
// `wine reg query`, its context-menu entries run as Explorer runs them on folders
// whose names have spaces and letters beyond ASCII, and uninstalled silently again.
// Needs ORVANE_WINDOWS_BUILD with the installer made by cpack, and the WINEPREFIX
// of the run (scripts/test-windows sets up both).
// GoogleTest first: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const program_title = "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.";
// The caption of orvane-open.exe's message boxes.
const char* const launcher_title = "Orvane";
const char* const verb = "Orvane";
const char* const uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane";

struct Output {
    int exit_code = -1;
    std::vector<std::string> lines;  // without their CR LF
};

// Runs argv to its end with its output read; the display is the test's own. The
// programs that a Windows program starts can hold its output pipe open long after
// it ends, so the end of the output is the end of the program and a short quiet.
Output run(const std::vector<std::string>& argv, const std::string& display) {
    Output output;
    ChildProcess program;
    if (!program.start(argv, display)) return output;
    output.exit_code = program.wait_for_exit(60s);
    // Wine's console programs end every line with CR LF, so an empty answer is the end.
    for (std::string line; !(line = program.read_line(300ms)).empty();) {
        if (line.back() == '\r') line.pop_back();
        output.lines.push_back(line);
    }
    return output;
}

// The values of one registry key, by name ("(Default)" for the unnamed one), as
// `reg query` shows them; nothing when the key is not there.
using Values = std::map<std::string, std::string>;

struct Scope {
    const char* name;
    const char* option;  // the installer's and uninstaller's command-line switch
    const char* root;    // where its keys go
    const char* other_root;
    const char* folder_prefix;  // where Program Files for this scope lie
    // Whether the folder's entry finds no Orvane.ini, so that its first access
    // comes after the 30 seconds written there: once is enough for the launcher.
    bool without_settings;
};

void PrintTo(const Scope& scope, std::ostream* out) { *out << scope.name; }

class WineInstaller : public ::testing::TestWithParam<Scope> {
protected:
    void SetUp() override {
        const char* build = std::getenv("ORVANE_WINDOWS_BUILD");
        const char* prefix = std::getenv("WINEPREFIX");
        if (build == nullptr || *build == '\0' || prefix == nullptr || *prefix == '\0') {
            GTEST_SKIP() << "ORVANE_WINDOWS_BUILD and WINEPREFIX are not set (scripts/test-windows sets them)";
        }
        build_ = build;
        prefix_ = prefix;
        installer_ = build_ / ("orvane-" ORVANE_VERSION "-win64.exe");
        if (!fs::exists(installer_)) GTEST_SKIP() << "no installer " << installer_ << " (cpack makes it)";
        server_ = std::make_unique<XServer>(1024, 768);
        ASSERT_TRUE(server_->ok()) << server_->error();
        display_ = server_->display();
        // Wine's windows come and go while the test walks the tree.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    void TearDown() override {
        // Orvanes left running by a failed step, and an installation left behind,
        // would be in the way of the next case.
        if (display_ != nullptr) close_all(program_title);
        if (!drive_link_.empty()) fs::remove(drive_link_);
        if (installed_) uninstall();
    }

    std::optional<Values> values(const std::string& key) {
        const Output output = run({"wine", "reg", "query", key}, server_->display_name());
        if (output.exit_code != 0) return std::nullopt;
        Values found;
        for (const std::string& line : output.lines) {
            // "    Name    REG_SZ    Value": four spaces apart.
            if (line.rfind("    ", 0) != 0) continue;
            const std::size_t type = line.find("    ", 4);
            if (type == std::string::npos) continue;
            const std::size_t value = line.find("    ", type + 4);
            found[line.substr(4, type - 4)] = value == std::string::npos ? "" : line.substr(value + 4);
        }
        return found;
    }

    // Everything under the keys the installer writes to, under both roots, as
    // `reg query /s` lists it.
    std::string registry_snapshot() {
        std::string all;
        for (const char* root : {"HKLM", "HKCU"}) {
            for (const char* key : {"Software\\Classes\\Directory", "Software\\Classes\\Drive",
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
                const std::string name = std::string(root) + "\\" + key;
                const Output output = run({"wine", "reg", "query", name, "/s"}, server_->display_name());
                all += "[" + name + "] " + std::to_string(output.exit_code) + "\n";
                for (const std::string& line : output.lines) all += line + "\n";
            }
        }
        return all;
    }

    // Every file and folder of the prefix's drive C, but the temporary folders.
    std::set<std::string> file_snapshot() const {
        std::set<std::string> all;
        const fs::path drive = prefix_ / "drive_c";
        for (auto at = fs::recursive_directory_iterator(drive); at != fs::recursive_directory_iterator(); ++at) {
            const std::string relative = at->path().lexically_relative(drive).generic_string();
            if (at->is_directory() && at->path().filename() == "Temp") {
                at.disable_recursion_pending();
                continue;
            }
            all.insert(relative);
        }
        return all;
    }

    // A Windows path of drive C or Z as a path on this machine.
    fs::path unix_path(std::string windows) const {
        for (char& c : windows) {
            if (c == '\\') c = '/';
        }
        if (windows.size() >= 2 && (windows[0] == 'C' || windows[0] == 'c') && windows[1] == ':') {
            return prefix_ / "drive_c" / windows.substr(3);
        }
        return windows.substr(2);
    }
    static std::string windows_path(const fs::path& path) {
        std::string windows = "Z:" + path.string();
        for (char& c : windows) {
            if (c == '/') c = '\\';
        }
        return windows;
    }

    // Starts the entry of the context menu of item_class on path, as Explorer does.
    void run_entry(const std::string& item_class, const std::string& path) {
        const Output output =
            run({"wine", (build_ / "tests" / "win32_shell_verb.exe").string(), GetParam().root, item_class, verb, path},
                server_->display_name());
        ASSERT_EQ(output.exit_code, 0);
        ASSERT_EQ(output.lines, std::vector<std::string>{"started"});
    }

    // Waits for the one message box of the launcher, and clicks its close button.
    void dismiss_message() {
        std::vector<Window> boxes;
        ASSERT_TRUE(wait_for([&] { return (boxes = titled_windows(display_, launcher_title)).size() == 1; }, 30s))
            << "no message box of orvane-open.exe";
        send_close_request(display_, boxes[0]);
        ASSERT_TRUE(wait_for([&] { return titled_windows(display_, launcher_title).empty(); }, 15s));
    }

    void close_all(const std::string& title) {
        for (const Window window : titled_windows(display_, title)) send_close_request(display_, window);
        wait_for([&] { return titled_windows(display_, title).empty(); }, 15s);
    }

    // The uninstaller as "Apps & features" runs it silently. It copies itself to the
    // temporary folder and goes on from there, so its end is the end of its key.
    void uninstall() {
        installed_ = false;
        const std::optional<Values> entry = values(std::string(GetParam().root) + "\\" + uninstall_key);
        ASSERT_TRUE(entry.has_value()) << "no uninstall key";
        const std::string command = entry->at("QuietUninstallString");
        ASSERT_EQ(command.front(), '"');
        const std::size_t end = command.find('"', 1);
        ASSERT_NE(end, std::string::npos);
        std::vector<std::string> argv = {"wine", command.substr(1, end - 1)};
        std::string rest = command.substr(end + 1);
        for (std::size_t at = 0; at < rest.size();) {
            const std::size_t next = rest.find(' ', at);
            const std::string word = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (!word.empty()) argv.push_back(word);
            if (next == std::string::npos) break;
            at = next + 1;
        }
        ASSERT_EQ(run(argv, server_->display_name()).exit_code, 0);
        const fs::path folder = unix_path(entry->at("InstallLocation"));
        EXPECT_TRUE(wait_for([&] { return !fs::exists(folder) && !values(entry_key()).has_value(); }, 30s))
            << "the uninstaller did not finish";
    }

    std::string entry_key() const { return std::string(GetParam().root) + "\\" + uninstall_key; }

    fs::path build_;
    fs::path prefix_;
    fs::path installer_;
    fs::path drive_link_;
    bool installed_ = false;
    std::unique_ptr<XServer> server_;
    Display* display_ = nullptr;
    TempFolder drives_;
};

TEST_P(WineInstaller, InstallsTheEntriesThatStartOrvaneOnAFolderAndUninstallsEverything) {
    const Scope& scope = GetParam();
    const std::set<std::string> files_before = file_snapshot();
    const std::string registry_before = registry_snapshot();

    ASSERT_EQ(run({"wine", installer_.string(), "/S", scope.option}, server_->display_name()).exit_code, 0);
    installed_ = true;

    // The uninstall entry, with what "Apps & features" shows.
    const std::optional<Values> entry = values(entry_key());
    ASSERT_TRUE(entry.has_value()) << "no uninstall key under " << scope.root;
    const std::string location = entry->at("InstallLocation");
    EXPECT_EQ(location.rfind(scope.folder_prefix, 0), 0u) << location;
    EXPECT_EQ(entry->at("DisplayName"), "Orvane");
    EXPECT_EQ(entry->at("DisplayVersion"), ORVANE_VERSION);
    EXPECT_EQ(entry->at("DisplayIcon"), location + "\\orvane.exe,0");
    EXPECT_EQ(entry->at("UninstallString"), "\"" + location + "\\Uninstall.exe\" " + scope.option);
    EXPECT_FALSE(values(std::string(scope.other_root) + "\\" + uninstall_key).has_value());

    // The files: exactly the program's folder and the Start-menu entry are new.
    const fs::path folder = unix_path(location);
    std::set<std::string> added;
    const std::set<std::string> files_installed = file_snapshot();
    for (const std::string& file : files_installed) {
        if (!files_before.contains(file)) added.insert(file);
    }
    const std::string relative = folder.lexically_relative(prefix_ / "drive_c").generic_string();
    // The folders above it that a fresh account lacks come with it.
    std::set<std::string> expected;
    for (fs::path up = relative; !up.empty(); up = up.parent_path()) {
        if (!files_before.contains(up.generic_string())) expected.insert(up.generic_string());
    }
    for (const char* name : {"orvane.exe", "orvane-open.exe", "LICENSE.txt", "README.txt", "Uninstall.exe"}) {
        expected.insert(relative + "/" + name);
    }
    std::string start_menu;
    for (const std::string& file : added) {
        if (!expected.contains(file)) start_menu = file;
    }
    expected.insert(start_menu);
    EXPECT_EQ(added, expected);
    EXPECT_TRUE(start_menu.ends_with("/Start Menu/Programs/Orvane.lnk")) << start_menu;
    EXPECT_EQ(start_menu.rfind(scope.name == std::string("AllUsers") ? "ProgramData/" : "users/", 0), 0u) << start_menu;
    std::string licence;
    for (const char c : read_file(fs::path(ORVANE_SOURCE_DIR) / "LICENSE")) {
        if (c == '\n') licence += '\r';
        licence += c;
    }
    EXPECT_EQ(read_file(folder / "LICENSE.txt"), licence);
    std::uintmax_t bytes = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) bytes += file.file_size();
    const long kilobytes = std::stol(entry->at("EstimatedSize"), nullptr, 16);
    EXPECT_NEAR(static_cast<double>(kilobytes), static_cast<double>(bytes) / 1024, 5) << "EstimatedSize";

    // The context-menu entries of folders, folder backgrounds and drives.
    struct Entry {
        const char* item_class;
        const char* placeholder;
    };
    const Entry entries[] = {{"Directory", "%1"}, {"Directory\\Background", "%V"}, {"Drive", "%1"}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.item_class);
        const std::string key = std::string(scope.root) + "\\Software\\Classes\\" + e.item_class + "\\shell\\" + verb;
        const std::optional<Values> shown = values(key);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->at("(Default)"), "Keep this drive awake with Orvane");
        EXPECT_EQ(shown->at("Icon"), location + "\\orvane.exe,0");
        const std::optional<Values> command = values(key + "\\command");
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->at("(Default)"),
                  "\"" + location + "\\orvane-open.exe\" \"" + std::string(e.placeholder) + "\"");
        EXPECT_FALSE(values(std::string(scope.other_root) + "\\Software\\Classes\\" + e.item_class + "\\shell\\" + verb)
                         .has_value());
    }

    // A folder Orvane can not write to: a message box, and no Orvane.
    ASSERT_NO_FATAL_FAILURE(run_entry("Directory", "Z:\\proc"));
    ASSERT_NO_FATAL_FAILURE(dismiss_message());
    EXPECT_FALSE(wait_for([&] { return !titled_windows(display_, program_title).empty(); }, 2s))
        << "Orvane started on a folder it can not write to";

    // The Start-menu entry runs the launcher without a folder: it only says how to
    // start Orvane.
    ChildProcess menu;
    ASSERT_TRUE(menu.start({"wine", location + "\\orvane-open.exe"}, server_->display_name()));
    ASSERT_NO_FATAL_FAILURE(dismiss_message());
    EXPECT_EQ(menu.wait_for_exit(15s), 2);
    EXPECT_TRUE(titled_windows(display_, program_title).empty()) << "Orvane started without a folder";

    // Each entry on a folder of its own. Where the folder's entry finds no
    // Orvane.ini, the launcher writes one holding 30, says so, and then starts
    // Orvane, whose first access comes 30 seconds later. The others find an
    // interval of 1.
    const fs::path drives(drives_.path());
    const fs::path plain = drives / "Ein Ordner \xC3\x84rger \xC3\xB1";
    const fs::path background = drives / "Hintergrund \xC3\xA9 \xC3\xBC";
    const fs::path drive_root = drives / "Laufwerk \xC3\x9F";
    for (const fs::path& made : {plain, background, drive_root}) fs::create_directory(made);
    for (const fs::path& made : {plain, background, drive_root}) {
        if (made != plain || !scope.without_settings) std::ofstream(made / "Orvane.ini") << "1\r\n";
    }
    // The drive: a free letter of the prefix for the third folder, so that Explorer's
    // "O:\" (a root with its backslash) reaches the launcher.
    for (char letter = 'o'; letter < 'y' && drive_link_.empty(); ++letter) {
        const fs::path link = prefix_ / "dosdevices" / (std::string(1, letter) + ":");
        std::error_code error;
        if (fs::exists(fs::symlink_status(link, error))) continue;
        fs::create_directory_symlink(drive_root, link);
        drive_link_ = link;
    }
    ASSERT_FALSE(drive_link_.empty()) << "no free drive letter";
    const std::string drive = std::string(1, static_cast<char>(drive_link_.filename().string()[0] - 'a' + 'A')) + ":\\";

    ASSERT_NO_FATAL_FAILURE(run_entry("Directory", windows_path(plain)));
    if (scope.without_settings) {
        ASSERT_TRUE(wait_for([&] { return !titled_windows(display_, launcher_title).empty(); }, 30s)) << "nothing said";
        EXPECT_EQ(read_file(plain / "Orvane.ini"), "30\r\n");
        EXPECT_TRUE(titled_windows(display_, program_title).empty()) << "Orvane started before the message was read";
        ASSERT_NO_FATAL_FAILURE(dismiss_message());
    }
    ASSERT_NO_FATAL_FAILURE(run_entry("Directory\\Background", windows_path(background)));
    ASSERT_NO_FATAL_FAILURE(run_entry("Drive", drive));
    EXPECT_TRUE(wait_for([&] { return titled_windows(display_, program_title).size() == 3; }, 30s))
        << titled_windows(display_, program_title).size() << " Orvane windows";
    EXPECT_TRUE(titled_windows(display_, launcher_title).empty()) << "a message about a folder that was fine";
    for (const fs::path& used : {background, drive_root, plain}) {
        SCOPED_TRACE(used);
        EXPECT_TRUE(wait_for(
            [&] {
                std::error_code error;
                return fs::file_size(used / "OrvaneF1.txt", error) == 65538;
            },
            45s))
            << "no first access there";
    }
    EXPECT_EQ(read_file(background / "Orvane.ini"), "1\r\n") << "the user's Orvane.ini was touched";
    close_all(program_title);
    fs::remove(drive_link_);
    drive_link_.clear();

    // Nothing is left of the installation, and everything Orvane wrote on the drives.
    ASSERT_NO_FATAL_FAILURE(uninstall());
    EXPECT_EQ(file_snapshot(), files_before);
    EXPECT_EQ(registry_snapshot(), registry_before);
    for (const char* name : {"Orvane.ini", "OrvaneF1.txt"}) EXPECT_TRUE(fs::exists(plain / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Scopes, WineInstaller,
                         ::testing::Values(Scope{"AllUsers", "/AllUsers", "HKLM", "HKCU", "C:\\Program Files\\", true},
                                           Scope{"CurrentUser", "/CurrentUser", "HKCU", "HKLM", "C:\\users\\", false}),
                         [](const ::testing::TestParamInfo<Scope>& scope) { return std::string(scope.param.name); });

}  // namespace
