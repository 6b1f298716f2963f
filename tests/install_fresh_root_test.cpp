// The Debian package installed, started and removed on a fresh Debian 12 made
// with debootstrap. Needs root and the Debian archive; skips otherwise. The
// pristine tree is kept in the build directory so that reruns are quick.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/install_support.h"
#include "tests/support/x_server.h"

namespace orvane::install_test {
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
    const Outcome cp = run({"cp", "-a", "--reflink=auto", cache.string(), root.string()}, {}, {}, std::chrono::minutes(2));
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

  TempDir out_;
  TempDir work_;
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
  const std::vector<std::string> apt_install{"apt-get", "install", "-y", "-q", "--no-install-recommends",
                                             "/tmp/orvane.deb"};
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

  // Started through the installed launcher on a drive's folder, as the
  // desktop entry does; the X server's socket is abstract, so it reaches
  // into the fresh root without a bind mount.
  x_fixture::XServer x(640, 480);
  ASSERT_TRUE(x.ok()) << x.error();
  const fs::path drive = root / "srv/drive";
  fs::create_directories(drive);
  std::ofstream(drive / "Orvane.ini") << "1\n";
  const pid_t pid = start({"chroot", root.string(), "/usr/bin/orvane-open", "/srv/drive"},
                          {{"DISPLAY", x.display_name()}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                          {}, work_.path() / "orvane.log");
  ASSERT_GT(pid, 0);
  std::optional<int> code;
  const bool accessed = eventually(
      [&] {
        std::error_code ec;
        if (fs::file_size(drive / "OrvaneF1.txt", ec) == keep_awake_file_size) return true;
        code = wait_for_exit(pid, std::chrono::milliseconds(0));
        return code.has_value();
      },
      std::chrono::seconds(15)) && !code;
  EXPECT_EQ(code, std::nullopt) << "it ended by itself";
  // Its window opened too: the libraries that the package pulled in work.
  if (!code) {
    EXPECT_NE(x_fixture::find_window(x.display(), pid), 0U) << "no window";
    kill(pid, SIGTERM);
    code = wait_for_exit(pid, std::chrono::seconds(10));
  }
  if (!code) {
    kill(pid, SIGKILL);
    wait_for_exit(pid, std::chrono::seconds(5));
  }
  EXPECT_TRUE(accessed) << "no keep-awake file in the folder; the program said:\n"
                        << read_text(work_.path() / "orvane.log");
  EXPECT_EQ(code, std::optional<int>(0)) << read_text(work_.path() / "orvane.log");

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
}  // namespace orvane::install_test
