#include "tests/support/file_watching.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

RewriteCounter::RewriteCounter(const fs::path& dir) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    thread_ = std::thread([this] {
        while (!done_) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 20);
            pump();
        }
    });
}

RewriteCounter::~RewriteCounter() {
    done_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
}

void RewriteCounter::pump() {
    std::lock_guard<std::mutex> hold(mutex_);
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
            if (event->len > 0) {
                for (const char* name : keep_awake_names) {
                    if (std::strcmp(event->name, name) == 0) ++total_;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

long RewriteCounter::total() {
    std::lock_guard<std::mutex> hold(mutex_);
    return total_;
}

long RewriteCounter::sync() {
    pump();
    return total();
}

bool RewriteCounter::wait_for(long count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (total() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

FileView read_keep_awake_file(const fs::path& file) {
    FileView view;
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            view.exists = true;
            view.fault = "can not be opened for reading: " + std::string(std::strerror(errno));
        }
        return view;
    }
    view.exists = true;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        view.fault = "is not a regular file";
        close(fd);
        return view;
    }
    static thread_local std::vector<unsigned char> buffer(whole_file_size + 4096);
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data() + size, buffer.size() - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (size == buffer.size()) break;
    }
    close(fd);
    view.size = size;
    if (size > whole_file_size) {
        view.fault = "holds more than 65,538 bytes";
        return view;
    }
    const std::size_t letters = std::min<std::size_t>(size, 65'536);
    for (std::size_t i = 0; i < letters; ++i) {
        if (buffer[i] < 66 || buffer[i] > 91) {
            view.fault = "byte " + std::to_string(buffer[i]) + " at offset " + std::to_string(i);
            return view;
        }
    }
    if (size > 65'536 && buffer[65'536] != 13)
        view.fault = "no carriage return at offset 65,536";
    else if (size == whole_file_size && buffer[65'537] != 10)
        view.fault = "no line feed at offset 65,537";
    return view;
}

FileWatcher::FileWatcher(const fs::path& dir, RewriteCounter* progress)
    : dir_(dir), progress_(progress), thread_([this] { run(); }) {}

FileWatcher::~FileWatcher() { finish(); }

void FileWatcher::finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void FileWatcher::program_stopped() {
    stopped_ = true;
    ++stop_epoch_;
}

void FileWatcher::program_resumed() {
    ++stop_epoch_;
    stopped_ = false;
}

std::vector<std::string> FileWatcher::faults() {
    std::lock_guard<std::mutex> hold(mutex_);
    return faults_;
}

void FileWatcher::run() {
    const auto record = [this](const std::string& fault) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (faults_.size() < 20) faults_.push_back(fault);
    };
    while (!done_) {
        for (const char* name : keep_awake_names) {
            const fs::path file = dir_ / name;
            const FileView view = read_keep_awake_file(file);
            ++reads_;
            if (!view.exists) continue;
            if (!view.fault.empty()) record(std::string(name) + ": " + view.fault);
            if (view.size == whole_file_size || progress_ == nullptr || stopped_) continue;
            ++short_reads_;
            // Short: allowed while a rewrite is under way, which then changes the file
            // (eight buffered writes of 8,192 bytes, then the line end) before the
            // program completes any other rewrite.
            const long epoch = stop_epoch_;
            const long rewrites_before = progress_->sync();
            struct stat before {};
            if (stat(file.c_str(), &before) != 0 || static_cast<std::size_t>(before.st_size) != view.size) continue;
            const auto deadline = Clock::now() + 2s;
            while (progress_->sync() <= rewrites_before + 1 && Clock::now() < deadline && !done_)
                std::this_thread::sleep_for(2ms);
            struct stat after {};
            if (stat(file.c_str(), &after) != 0) continue;
            const bool unchanged = after.st_ino == before.st_ino && after.st_size == before.st_size &&
                                   after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                                   after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
            if (unchanged && progress_->sync() > rewrites_before + 1 && !stopped_ && epoch == stop_epoch_)
                record(std::string(name) + ": left at " + std::to_string(view.size) +
                       " bytes while the program went on");
        }
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace orvane::test
