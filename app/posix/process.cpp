// The process's own set-up on Linux.
#include "app/platform.h"
#include "common/error_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace orvane {

void prepare_process() {
    // A standard descriptor closed at start would go to the next file opened: a
    // keep-awake file or the X connection would then be standard error. Lower
    // numbers are open by now, so the open takes the very number that is missing.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        // Without /dev/null (a bare chroot) the root folder holds the number instead:
        // a write to it fails, which is all a missing descriptor could give.
        if (opened < 0) opened = open("/", O_PATH | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    // A write to a pipe whose reader has gone, or past the file-size limit
    // (ulimit -f), then fails as a write instead of ending the process in the middle
    // of a rewrite.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void end_process_now(int exit_code) { std::_Exit(exit_code); }

std::vector<std::string> read_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

bool enter_folder(const std::string& folder, std::string& why) {
    if (chdir(folder.c_str()) == 0) return true;
    switch (errno) {
    case ENOENT: why = "no such folder"; break;
    case ENOTDIR: why = "not a folder"; break;
    case EACCES: why = "no permission to enter it"; break;
    default: why = std::strerror(errno); break;
    }
    return false;
}

std::string_view where_the_manual_is() { return "man orvane"; }

void show_command_line_text(std::string_view text, bool error) {
    if (error) {
        write_error_line(text);
        return;
    }
    // What a user asked for, so it waits for a reader as any tool's output does.
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void shield_from_close_signals(bool on) {
    // The signals that the screen counts as close requests.
    sigset_t close_signals;
    sigemptyset(&close_signals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&close_signals, number);
    pthread_sigmask(on ? SIG_BLOCK : SIG_UNBLOCK, &close_signals, nullptr);
}

}  // namespace orvane
