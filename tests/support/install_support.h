// Helpers for the tests of the installed program: running commands with a
// chosen environment and working directory, temporary folders, an installed
// tree, and the processes it runs. Test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::install_test {

namespace fs = std::filesystem;

// Variables to set; an empty optional removes the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Outcome {
  int exit_code = -1;  // -1 when the command did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) and waits, killing it after the timeout.
Outcome run(const std::vector<std::string>& argv, const EnvChanges& env = {}, const fs::path& cwd = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Starts a command and returns its process id without waiting; output goes to
// the given log file.
pid_t start(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& cwd,
            const fs::path& log);

// Waits up to the timeout for a started child; its exit code, or nullopt.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

bool have_command(const std::string& name);
std::string trimmed(const std::string& text);  // without trailing blanks and line ends
std::vector<std::string> lines(const std::string& text);  // the non-empty lines

// Builds the Debian package of this build with CPack into `dir`; the path of
// the one .deb, or empty with the reason in `log`.
fs::path build_deb(const fs::path& dir, std::string& log);
std::string read_text(const fs::path& file);

// Polls until the condition holds or the timeout passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    struct timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The build of this tree, installed with `cmake --install` into a temporary prefix.
class InstalledTree {
 public:
  InstalledTree();
  const fs::path& prefix() const { return dir_.path(); }
  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string log_;
};

// Process ids whose program file is `exe`. (A running orvane can not be told by
// its working directory: it leaves its folder once started.)
std::vector<pid_t> processes_running(const fs::path& exe);

// True while any process has `text` in its command line.
bool any_process_mentions(const std::string& text);

}  // namespace orvane::install_test
