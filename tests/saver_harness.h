// Support for the screen-saver tests and the window benchmark: child processes (a
// private Xvfb, a private session bus, the fake screen-saver service, the program),
// the service's log and the program's window. Test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace saver_test {

// A child process, killed and reaped when dropped.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts argv[0] (searched in PATH). fd_in_child, when not -1, is a descriptor of
  // this process passed on under the same number. stdout_fd, when not -1, becomes
  // the child's standard output, and stderr_fd its standard error. cwd, when not
  // empty, is its working directory.
  bool start(const std::vector<std::string>& argv, int fd_in_child = -1, int stdout_fd = -1,
             const std::string& cwd = {}, int stderr_fd = -1);
  pid_t pid() const { return pid_; }
  // Sends signal and reaps the child; returns its wait status, or -1.
  int kill_and_wait(int signal);
  // Waits up to timeout for the child to end; returns its wait status, or -1.
  int wait_for_exit(std::chrono::milliseconds timeout);
  void stop() { kill_and_wait(9); }

 private:
  pid_t pid_ = -1;
};

// Reads from fd up to the first newline within timeout; "" on end of file or timeout.
std::string read_line(int fd, std::chrono::milliseconds timeout);

// Calls done every 10 ms until it holds or timeout passes; returns its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A fresh directory under the system's temporary directory, removed when dropped.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An Xvfb of the test's own; the display number is the one the server picks.
class PrivateXServer {
 public:
  bool start();
  const std::string& display_name() const { return name_; }

 private:
  Child server_;
  std::string name_;
};

// A dbus-daemon of the test's own, with a configuration that serves no activatable
// services, so that only what the test starts is on the bus.
class PrivateSessionBus {
 public:
  bool start(const std::string& dir);
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

// One line of the fake service's log, split at its tabs.
using LogLine = std::vector<std::string>;

// The fake screen-saver service on the bus that DBUS_SESSION_BUS_ADDRESS names;
// mode as its usage says.
class FakeService {
 public:
  bool start(const std::string& log_path, const std::string& mode);
  std::vector<LogLine> lines() const;
  // The first line whose first field is kind, waiting up to timeout for it.
  bool wait_for(const std::string& kind, LogLine* found,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void stop() { service_.stop(); }

 private:
  Child service_;
  std::string log_;
};

// The state the MIT-SCREEN-SAVER extension reports (ScreenSaverOff, ScreenSaverOn).
int saver_state(Display* display);

// A top-level window of this connection, mapped, for the hold to name.
Window make_window(Display* display);

// The top-level window whose _NET_WM_PID is pid, or 0 when there is none (yet).
Window find_window_of(Display* display, pid_t pid);

// Sends window the window manager's close request (WM_PROTOCOLS, WM_DELETE_WINDOW),
// as a close button does.
void send_close_request(Display* display, Window window);

}  // namespace saver_test
