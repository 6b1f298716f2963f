// Watching the keep-awake files as another program on the drive would: the
// completed rewrites counted through inotify, and the files read over and over for
// a byte out of place or a file left short.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

using namespace std::chrono_literals;

inline constexpr std::size_t whole_file_size = 65'538;  // 65,536 letters, CR, LF
inline constexpr const char* keep_awake_names[] = {"OrvaneF1.txt", "OrvaneF2.txt", "OrvaneF3.txt"};

// Counts the program's completed rewrites: inotify's close-after-write events for
// each keep-awake file. Runs a thread of its own; sync() takes every event that is
// queued by now.
class RewriteCounter {
public:
    explicit RewriteCounter(const std::filesystem::path& dir);
    ~RewriteCounter();
    RewriteCounter(const RewriteCounter&) = delete;
    RewriteCounter& operator=(const RewriteCounter&) = delete;
    long total();
    long sync();  // total after reading every queued event
    bool overflowed() const { return overflowed_; }
    // Waits until total() reaches count; false on a time-out.
    bool wait_for(long count, std::chrono::milliseconds limit);

private:
    void pump();
    int fd_ = -1;
    std::mutex mutex_;
    long total_ = 0;
    std::atomic<bool> overflowed_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What a reader sees of one keep-awake file: missing; or size, and whether its
// bytes are what a rewrite leaves (letters 66..91, then CR LF at 65,536).
struct FileView {
    bool exists = false;
    std::size_t size = 0;
    std::string fault;  // empty when every byte read is in its place
};
FileView read_keep_awake_file(const std::filesystem::path& file);

// Reads the three keep-awake files over and over on a thread of its own, as another
// program on the drive would, and records every fault it sees:
//  - a file longer than 65,538 bytes, a byte outside 66..91 among the first 65,536,
//    or anything but CR LF at 65,536 and 65,537;
//  - a file shorter than 65,538 bytes that the program leaves so: still unchanged
//    after the program has completed another rewrite. A short read is allowed only
//    while a rewrite is under way; a program that is merely slow (a loaded machine)
//    completes nothing meanwhile and is not blamed. progress counts the rewrites;
//    without it (a full drive, where short files are the rule) only bytes count.
class FileWatcher {
public:
    FileWatcher(const std::filesystem::path& dir, RewriteCounter* progress);
    ~FileWatcher();  // stops the thread
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;
    // Around a stop of the program: a file left short while it is stopped is no fault.
    void program_stopped();
    void program_resumed();
    void finish();
    std::vector<std::string> faults();
    long reads() const { return reads_; }
    long short_reads() const { return short_reads_; }

private:
    void run();
    std::filesystem::path dir_;
    RewriteCounter* progress_;
    std::atomic<bool> done_{false};
    std::atomic<long> stop_epoch_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<long> reads_{0};
    std::atomic<long> short_reads_{0};
    std::mutex mutex_;
    std::vector<std::string> faults_;
    std::thread thread_;
};

}  // namespace orvane::test
