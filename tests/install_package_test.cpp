// The Debian package: built by CPack, its dependencies those of the built
// program's libraries, and installed, started and removed on a fresh Debian 12
// made with debootstrap. Needs root and the Debian archive; skips otherwise.
// The pristine tree is kept in the build directory so that reruns are quick.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/install_support.h"

namespace orvane::install_test {
namespace {

constexpr std::uintmax_t keep_awake_file_size = 65'536 + 2;

std::string mirror() {
  const char* m = std::getenv("ORVANE_DEBIAN_MIRROR");
  return m != nullptr && *m != '\0' ? m : "http://deb.debian.org/debian";
}

std::string trimmed(const std::string& text) {
  const auto end = text.find_last_not_of(" \n");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The package names of a Depends field, alternatives included, versions dropped.
std::set<std::string> depended_packages(const std::string& depends) {
  std::set<std::string> names;
  std::string name;
  bool in_name = true;
  for (char c : depends + ",") {
    if (c == ',' || c == '|') {
      if (!name.empty()) names.insert(name);
      name.clear();
      in_name = true;
    } else if (c == ' ' || c == '(' || c == ':') {
      if (!name.empty()) in_name = false;
    } else if (in_name) {
      name += c;
    }
  }
  return names;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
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

class DebianPackage : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to build and enter a fresh Debian root";
    for (const char* tool : {"debootstrap", "dpkg-deb", "dpkg-shlibdeps", "chroot"})
      if (!have_command(tool)) GTEST_SKIP() << tool << " is not installed";
  }

  // Builds the package in a temporary folder; the path of the one .deb.
  fs::path build_package() {
    const Outcome c = run({ORVANE_CPACK_COMMAND, "-G", "DEB", "--config", ORVANE_BUILD_DIR "/CPackConfig.cmake", "-B",
                           out_.path().string()},
                          {}, out_.path(), std::chrono::minutes(2));
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(out_.path()))
      if (e.path().extension() == ".deb") debs.push_back(e.path());
    EXPECT_EQ(debs.size(), 1U) << c.out;
    return debs.empty() ? fs::path{} : debs.front();
  }

  std::string field(const fs::path& deb, const std::string& name) {
    const Outcome f = run({"dpkg-deb", "--field", deb.string(), name});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    return trimmed(f.out);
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

TEST_F(DebianPackage, DescribesItselfAndDependsOnTheProgramsLibraries) {
  const fs::path deb = build_package();
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(field(deb, "Package"), "orvane");
  EXPECT_EQ(field(deb, "Section"), "utils");
  EXPECT_EQ(field(deb, "Architecture"), trimmed(run({"dpkg", "--print-architecture"}).out));
  EXPECT_NE(field(deb, "Maintainer"), "");
  EXPECT_NE(field(deb, "Description").find("\n"), std::string::npos) << "no long description";

  // Every shared library that the built program needs is a dependency, by the
  // Debian package that holds it.
  const std::string depends = field(deb, "Depends");
  const std::set<std::string> depended = depended_packages(depends);
  const Outcome needed = run({"sh", "-c",
                              "objdump -p \"$0\" | awk '$1 == \"NEEDED\" { print $2 }'",
                              std::string(ORVANE_BUILD_DIR) + "/app/orvane"});
  ASSERT_EQ(needed.exit_code, 0) << needed.err;
  ASSERT_FALSE(lines(needed.out).empty());
  for (const std::string& lib : lines(needed.out)) {
    // dpkg -S may name several packages (other architectures, other paths);
    // one of them must be depended on.
    const Outcome owners = run({"sh", "-c", "dpkg -S \"*/$0\" | cut -d: -f1 | tr ',' '\\n' | tr -d ' '", lib});
    ASSERT_FALSE(lines(owners.out).empty()) << "no package holds " << lib;
    bool found = false;
    for (const std::string& package : lines(owners.out)) found = found || depended.count(package) != 0;
    EXPECT_TRUE(found) << lib << " (from " << trimmed(owners.out) << ") is missing in: " << depends;
  }

  // The files a desktop needs, under /usr.
  const Outcome contents = run({"dpkg-deb", "--contents", deb.string()});
  for (const char* file : {"./usr/bin/orvane", "./usr/bin/orvane-open", "./usr/share/applications/orvane.desktop",
                           "./usr/share/icons/hicolor/32x32/apps/orvane.png", "./usr/share/man/man1/orvane.1.gz"})
    EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;
}

TEST_F(DebianPackage, InstallsRunsAndRemovesCleanlyOnAFreshDebian) {
  const fs::path deb = build_package();
  ASSERT_FALSE(deb.empty());
  std::string why_not;
  const fs::path root = fresh_root(why_not);
  if (root.empty()) GTEST_SKIP() << why_not;
  ASSERT_FALSE(HasFailure());
  ProcMount proc(root);

  fs::copy_file(deb, root / "tmp/orvane.deb");
  const Outcome install =
      chroot_in(root, {"apt-get", "install", "-y", "-q", "--no-install-recommends", "/tmp/orvane.deb"});
  keep_downloads(root);
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  const Outcome listed = chroot_in(root, {"dpkg-query", "--listfiles", "orvane"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;

  // Started through the installed launcher on a drive's folder, as the
  // desktop entry does; the X server's socket is abstract, so it reaches
  // into the fresh root without a bind mount.
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const fs::path drive = root / "srv/drive";
  fs::create_directories(drive);
  std::ofstream(drive / "Orvane.ini") << "1\n";
  const pid_t pid = start({"chroot", root.string(), "/usr/bin/orvane-open", "/srv/drive"},
                          {{"DISPLAY", x.display()}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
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
  if (!code) {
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
