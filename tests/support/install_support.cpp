#include "tests/support/install_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orvane::install_test {
namespace {

std::vector<std::string> make_env(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child after fork: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(std::vector<char*>& argv, std::vector<char*>& env, const fs::path& cwd) {
  setpgid(0, 0);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  environ = env.data();
  execvp(argv[0], argv.data());
  _exit(127);
}

int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Outcome run(const std::vector<std::string>& args, const EnvChanges& env_changes, const fs::path& cwd,
            std::chrono::milliseconds timeout) {
  std::vector<std::string> arg_strings = args;
  std::vector<std::string> env_strings = make_env(env_changes);
  auto argv = pointers(arg_strings);
  auto env = pointers(env_strings);

  Outcome outcome;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return outcome;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    exec_child(argv, env, cwd);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
  }

  const auto end = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exit_code = outcome.timed_out ? -1 : decode_status(status);
  return outcome;
}

pid_t start(const std::vector<std::string>& args, const EnvChanges& env_changes, const fs::path& cwd,
            const fs::path& log) {
  std::vector<std::string> arg_strings = args;
  std::vector<std::string> env_strings = make_env(env_changes);
  auto argv = pointers(arg_strings);
  auto env = pointers(env_strings);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    if (log_fd >= 0) {
      dup2(log_fd, 1);
      dup2(log_fd, 2);
    }
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    exec_child(argv, env, cwd);
  }
  if (log_fd >= 0) close(log_fd);
  return pid;
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  std::optional<int> code;
  eventually(
      [&] {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) code = decode_status(status);
        return r != 0;
      },
      timeout);
  return code;
}

bool have_command(const std::string& name) {
  return run({"sh", "-c", "command -v \"$0\" >/dev/null", name}).exit_code == 0;
}

std::string trimmed(const std::string& text) {
  const auto end = text.find_last_not_of(" \n");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

fs::path build_deb(const fs::path& dir, std::string& log) {
  const Outcome c = run({ORVANE_CPACK_COMMAND, "-G", "DEB", "--config", ORVANE_BUILD_DIR "/CPackConfig.cmake", "-B",
                         dir.string()},
                        {}, dir, std::chrono::minutes(2));
  log = c.out + c.err;
  std::vector<fs::path> debs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".deb") debs.push_back(e.path());
  return c.exit_code == 0 && debs.size() == 1 ? debs.front() : fs::path{};
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "orvane-install-XXXXXX").string();
  if (mkdtemp(templ.data()) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

InstalledTree::InstalledTree() {
  const Outcome o = run({ORVANE_CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--prefix", dir_.path().string()});
  ok_ = o.exit_code == 0;
  log_ = o.out + o.err;
}

std::vector<pid_t> processes_running(const fs::path& exe) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1;
    const fs::path its_exe = fs::read_symlink(entry.path() / "exe", e1);
    if (!e1 && its_exe == exe) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool any_process_mentions(const std::string& text) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_text(entry.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace orvane::install_test
