// Child processes, temporary directories and the fake service's log for the
// screen-saver tests. Test thread only.
#include "tests/saver_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace saver_test {

bool Child::start(const std::vector<std::string>& argv, int fd_in_child, int stdout_fd,
                  const std::string& cwd, int stderr_fd) {
  stop();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (fd_in_child >= 0) fcntl(fd_in_child, F_SETFD, 0);
    if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) dup2(stderr_fd, STDERR_FILENO);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

int Child::kill_and_wait(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  const pid_t r = waitpid(pid_, &status, 0);
  pid_ = -1;
  return r > 0 ? status : -1;
}

int Child::wait_for_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r = 0;
  wait_until([&] { r = waitpid(pid_, &status, WNOHANG); return r != 0; }, timeout);
  if (r <= 0) return -1;
  pid_ = -1;
  return status;
}

std::string read_line(int fd, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char c = 0;
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-saver-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

// Starts argv with the write end of a fresh pipe as the descriptor that the child
// announces itself on (its number is appended to the flag in argv that ends
// with '='; or, when no flag does, the pipe is the child's stdout) and returns the
// first line it writes there.
std::string start_and_read_line(Child& child, std::vector<std::string> argv,
                                std::chrono::milliseconds timeout) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  bool as_flag = false;
  for (std::string& a : argv) {
    if (!a.empty() && a.back() == '=') {
      a += std::to_string(fds[1]);
      as_flag = true;
    }
  }
  const bool started = as_flag ? child.start(argv, fds[1]) : child.start(argv, -1, fds[1]);
  close(fds[1]);
  std::string line = started ? read_line(fds[0], timeout) : std::string();
  close(fds[0]);
  return line;
}

}  // namespace

bool PrivateXServer::start() {
  // Xvfb's -displayfd takes the number as its own argument. While it looks for a
  // free display it reports every one in use on stderr: that is not a failure.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset",
                                      "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                                     fds[1], -1, {}, quiet);
  if (quiet >= 0) close(quiet);
  close(fds[1]);
  const std::string number = started ? read_line(fds[0], std::chrono::seconds(20)) : "";
  close(fds[0]);
  if (number.empty()) return false;
  name_ = ":" + number;
  return true;
}

bool PrivateSessionBus::start(const std::string& dir) {
  const std::string config = dir + "/session.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir="
                        << dir
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  address_ = start_and_read_line(
      daemon_, {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address="},
      std::chrono::seconds(10));
  return !address_.empty();
}

bool FakeService::start(const std::string& log_path,
                        const std::string& mode) {
  log_ = log_path;
  return start_and_read_line(service_, {FAKE_SCREENSAVER_SERVICE, log_path, mode},
                             std::chrono::seconds(10)) == "ready";
}

std::vector<LogLine> FakeService::lines() const {
  std::vector<LogLine> result;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    LogLine fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    result.push_back(fields);
  }
  return result;
}

bool FakeService::wait_for(const std::string& kind, LogLine* found,
                           std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        for (const LogLine& l : lines()) {
          if (!l.empty() && l[0] == kind) {
            if (found != nullptr) *found = l;
            return true;
          }
        }
        return false;
      },
      timeout);
}

int saver_state(Display* display) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  int state = -1;
  if (info != nullptr && XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
    state = info->state;
  }
  XFree(info);
  return state;
}

Window make_window(Display* display) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 64,
                                            0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

Window find_window_of(Display* display, pid_t pid) {
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1 &&
        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
      found = children[i];
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

void send_close_request(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace saver_test
