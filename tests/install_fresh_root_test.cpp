// The Debian package installed, started and removed on a fresh Debian 12 made
// with debootstrap, next to two real file managers that handle folders. Needs
// root and the Debian archive; skips otherwise. The pristine tree is kept in
// the build directory so that reruns are quick.
#include <gtest/gtest.h>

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
#include <sys/mount.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uintmax_t keep_awake_file_size = 65'536 + 2;

std::string mirror() {
    const char* m = std::getenv("ORVANE_DEBIAN_MIRROR");
    return m != nullptr && *m != '\0' ? m : "http://deb.debian.org/debian";
}

// /proc inside the fresh root for as long as the object lives.
class ProcMount {
public:
    explicit ProcMount(const fs::path& root) : at_(root / "proc") {
        mounted_ = mount("proc", at_.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    }
    ~ProcMount() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    ProcMount(const ProcMount&) = delete;
    ProcMount& operator=(const ProcMount&) = delete;

private:
    fs::path at_;
    bool mounted_ = false;
};

// Ends every process whose root is `root`: what a test started in the fresh
// root must not outlive it.
void kill_processes_in(const fs::path& root) {
    const auto inside = [&] { return processes_whose("root", root); };
    for (pid_t pid : inside()) kill(pid, SIGKILL);
    EXPECT_TRUE(wait_for([&] { return inside().empty(); }, std::chrono::seconds(10)));
}

// Processes whose program file is `exe` (a path inside the fresh root, seen from outside).
bool any_process_runs(const fs::path& exe) { return !processes_running(exe).empty(); }

class FreshDebian : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make and enter a fresh Debian root";
        for (const char* tool : {"debootstrap", "dpkg-deb", "dpkg-shlibdeps", "chroot"})
            if (!have_command(tool)) GTEST_SKIP() << tool << " is not installed";
    }

    // A copy of the cached pristine Debian 12 root, made on first use.
    // Empty, with the reason in why_not, where the archive can not be reached.
    fs::path fresh_root(std::string& why_not) {
        const fs::path cache = fs::path(ORVANE_BUILD_DIR) / "install-test-root" / "bookworm";
        if (!fs::exists(cache / "etc/debian_version")) {
            const fs::path building = cache.string() + ".building-" + std::to_string(getpid());
            fs::create_directories(building.parent_path());
            const Outcome d = run({"debootstrap", "--variant=minbase", "bookworm", building.string(), mirror()}, {}, {},
                                  std::chrono::minutes(8));
            const Outcome u = d.exit_code == 0 ? chroot_in(building, {"apt-get", "update", "-qq"}) : Outcome{};
            if (d.exit_code != 0 || u.exit_code != 0) {
                std::error_code ignored;
                fs::remove_all(building, ignored);
                why_not = d.exit_code != 0 ? "debootstrap could not fetch Debian 12 from " + mirror() + ":\n" + d.err
                                           : "apt-get update failed in the fresh root:\n" + u.out + u.err;
                return {};
            }
            std::error_code lost_race;
            fs::rename(building, cache, lost_race);
            if (lost_race) fs::remove_all(building, lost_race);
        }
        const fs::path root = work_.path() / "root";
        const Outcome cp =
            run({"cp", "-a", "--reflink=auto", cache.string(), root.string()}, {}, {}, std::chrono::minutes(2));
        EXPECT_EQ(cp.exit_code, 0) << cp.err;
        cache_ = cache;
        return root;
    }

    // Keeps the archives that apt fetched for the next run; the root's state stays pristine.
    void keep_downloads(const fs::path& root) {
        const fs::path from = root / "var/cache/apt/archives", to = cache_ / "var/cache/apt/archives";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(from, ec))
            if (e.path().extension() == ".deb" && e.path().filename().string().rfind("orvane_", 0) != 0)
                fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::skip_existing, ec);
    }

    static Outcome chroot_in(const fs::path& root, std::vector<std::string> argv, const EnvChanges& extra = {}) {
        argv.insert(argv.begin(), {"chroot", root.string()});
        EnvChanges env{{"DEBIAN_FRONTEND", "noninteractive"},
                       {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                       {"LANG", "C.UTF-8"},
                       {"LC_ALL", std::nullopt}};
        for (const auto& [k, v] : extra) env[k] = v;
        return run(argv, env, {}, std::chrono::minutes(5));
    }

    TempFolder out_;
    TempFolder work_;
    fs::path cache_;
};

TEST_F(FreshDebian, InstallsStartsAndRemovesThePackage) {
    std::string log;
    const fs::path deb = build_deb(out_.path(), log);
    ASSERT_FALSE(deb.empty()) << log;
    std::string why_not;
    const fs::path root = fresh_root(why_not);
    if (root.empty()) GTEST_SKIP() << why_not;
    ASSERT_FALSE(HasFailure());
    ProcMount proc(root);

    fs::copy_file(deb, root / "tmp/orvane.deb");
    // Two file managers that register as folder handlers, the launchers that
    // pick one (xdg-open, gio, exo-open; xdg-open asks file for the type), and
    // the MIME cache that ranks them.
    const std::vector<std::string> apt_install{
        "apt-get",          "install", "-y",        "-q",        "--no-install-recommends", "/tmp/orvane.deb",
        "pcmanfm",          "thunar",  "exo-utils", "xdg-utils", "libglib2.0-bin",          "desktop-file-utils",
        "shared-mime-info", "file"};
    Outcome install = chroot_in(root, apt_install);
    if (install.exit_code != 0) {
        // The cached package lists may be older than the archive: refresh and retry.
        chroot_in(cache_, {"apt-get", "update", "-qq"});
        chroot_in(root, {"apt-get", "update", "-qq"});
        install = chroot_in(root, apt_install);
    }
    keep_downloads(root);
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    const Outcome listed = chroot_in(root, {"dpkg-query", "--listfiles", "orvane"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;

    // Never the program that opens folders: not in the MIME cache, and not the
    // default that xdg-mime or gio names, under any desktop.
    const std::string cache = read_file(root / "usr/share/applications/mimeinfo.cache");
    EXPECT_NE(cache.find("\ninode/directory="), std::string::npos) << "no folder handler in the MIME cache:\n" << cache;
    EXPECT_EQ(cache.find("orvane"), std::string::npos) << cache;
    const EnvChanges session_free{{"HOME", "/root"},
                                  {"XDG_CONFIG_HOME", std::nullopt},
                                  {"XDG_DATA_HOME", std::nullopt},
                                  {"XDG_DATA_DIRS", std::nullopt},
                                  {"XDG_CONFIG_DIRS", std::nullopt},
                                  {"DESKTOP_SESSION", std::nullopt},
                                  {"KDE_FULL_SESSION", std::nullopt},
                                  {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
                                  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    for (const char* desktop : {"", "XFCE", "MATE", "LXQt", "GNOME", "KDE"}) {
        SCOPED_TRACE(std::string("XDG_CURRENT_DESKTOP=") + desktop);
        EnvChanges env = session_free;
        env["XDG_CURRENT_DESKTOP"] = *desktop != '\0' ? std::optional<std::string>(desktop) : std::nullopt;
        const Outcome xdg = chroot_in(root, {"xdg-mime", "query", "default", "inode/directory"}, env);
        EXPECT_EQ(xdg.exit_code, 0) << xdg.err;
        EXPECT_TRUE(trimmed(xdg.out) == "pcmanfm.desktop" || trimmed(xdg.out) == "thunar.desktop")
            << xdg.out << xdg.err;
        const Outcome gio = chroot_in(root, {"gio", "mime", "inode/directory"}, env);
        EXPECT_EQ(gio.exit_code, 0) << gio.err;
        EXPECT_NE(gio.out.find("pcmanfm.desktop"), std::string::npos) << gio.out;
        EXPECT_EQ(gio.out.find("orvane"), std::string::npos) << gio.out;
    }

    // Each folder action lies where its file manager looks: the installed
    // Thunar and libfm (PCManFM's library) hold the folder they read.
    const struct {
        const char* reader;
        const char* reads;
        const char* ours;
    } actions[] = {
        {"usr/bin/thunar", "Thunar/sendto", "usr/share/Thunar/sendto/orvane.desktop"},
        {"usr/lib/*/libfm.so.4", "file-manager/actions", "usr/share/file-manager/actions/orvane.desktop"},
    };
    const std::vector<std::string> packaged = lines(listed.out);
    for (const auto& a : actions) {
        SCOPED_TRACE(a.reader);
        const Outcome found = run({"sh", "-c", "grep -l -a -F -- \"$1\" \"$0\"/$2", root.string(), a.reads, a.reader});
        EXPECT_EQ(found.exit_code, 0) << a.reader << " does not read " << a.reads << "\n" << found.err;
        EXPECT_TRUE(fs::is_regular_file(root / a.ours)) << a.ours;
        EXPECT_NE(std::find(packaged.begin(), packaged.end(), "/" + std::string(a.ours)), packaged.end())
            << "not in the package: " << a.ours;
    }

    XServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();

    // Opening a folder that has no settings file, the way any program opens a
    // folder, starts a file manager and never Orvane (which would rewrite its
    // files there without a pause).
    const fs::path photos = root / "srv/photos";
    fs::create_directories(photos);
    for (const char* desktop : {"", "XFCE"}) {
        SCOPED_TRACE(std::string("xdg-open under XDG_CURRENT_DESKTOP=") + desktop);
        EnvChanges env = session_free;
        env["XDG_CURRENT_DESKTOP"] = *desktop != '\0' ? std::optional<std::string>(desktop) : std::nullopt;
        env["DISPLAY"] = x.display_name();
        env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
        ChildProcess opener;
        ChildProcess::Options options;
        options.environment = env;
        options.output_file = work_.path() / "xdg-open.log";
        options.own_process_group = true;
        ASSERT_TRUE(opener.start({"chroot", root.string(), "xdg-open", "/srv/photos"}, options));
        const auto file_manager_runs = [&] {
            return any_process_runs(root / "usr/bin/pcmanfm") || any_process_runs(root / "usr/bin/thunar");
        };
        EXPECT_TRUE(wait_for(file_manager_runs, std::chrono::seconds(20))) << "no file manager started:\n"
                                                                           << read_file(work_.path() / "xdg-open.log");
        struct timespec settle {
            1, 0
        };
        nanosleep(&settle, nullptr);
        EXPECT_FALSE(any_process_runs(root / "usr/bin/orvane")) << "xdg-open started Orvane";
        for (const auto& entry : fs::directory_iterator(photos))
            ADD_FAILURE() << "written into the folder: " << entry.path().filename();
        kill_processes_in(root);
        opener.wait_for_exit(std::chrono::seconds(10));
    }

    // Started through the installed launcher on a drive's folder, as the
    // desktop entry does; the X server's socket is abstract, so it reaches
    // into the fresh root without a bind mount.
    const fs::path drive = root / "srv/drive";
    fs::create_directories(drive);
    std::ofstream(drive / "Orvane.ini") << "1\n";
    ChildProcess program;
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", x.display_name()},
                           {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    options.output_file = work_.path() / "orvane.log";
    options.own_process_group = true;
    ASSERT_TRUE(program.start({"chroot", root.string(), "/usr/bin/orvane-open", "/srv/drive"}, options));
    int code = -1;
    const bool accessed = wait_for(
                              [&] {
                                  std::error_code ec;
                                  if (fs::file_size(drive / "OrvaneF1.txt", ec) == keep_awake_file_size) return true;
                                  code = program.wait_for_exit(std::chrono::milliseconds(0));
                                  return code != -1;
                              },
                              std::chrono::seconds(15)) &&
                          code == -1;
    EXPECT_EQ(code, -1) << "it ended by itself";
    // Its window opened too: the libraries that the package pulled in work.
    if (code == -1) {
        EXPECT_NE(find_window(x.display(), program.pid()), 0U) << "no window";
        program.signal(SIGTERM);
        code = program.wait_for_exit(std::chrono::seconds(10));
    }
    EXPECT_TRUE(accessed) << "no keep-awake file in the folder; the program said:\n"
                          << read_file(work_.path() / "orvane.log");
    EXPECT_EQ(code, 0) << read_file(work_.path() / "orvane.log");

    const Outcome purge = chroot_in(root, {"apt-get", "purge", "-y", "-q", "orvane"});
    ASSERT_EQ(purge.exit_code, 0) << purge.out << purge.err;
    EXPECT_NE(chroot_in(root, {"dpkg-query", "--status", "orvane"}).exit_code, 0) << "still known to dpkg";
    for (const std::string& path : lines(listed.out)) {
        const fs::path inside = root / fs::path(path).relative_path();
        if (!fs::is_directory(inside)) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(inside))) << path << " left behind";
        }
    }
}

}  // namespace
