// A drive of the tests' own: a flat in-memory file system served through FUSE
// (libfuse3) by threads of the test process and mounted on a directory. Beside
// ordinary files it holds planted files of any size that are nothing but line ends
// (served without memory, counting what is read of them), and it can hold writes
// until the test lets them go, as a drive that stops answering does; a held write
// whose caller gives up (a signal, the end of its process) returns EINTR, as a NAS
// on a hard mount does to a killed process, unless the drive is told to ignore
// that too, as a drive that answers nothing at all does; and it can turn read-only
// (EROFS for every open for writing) or full (ENOSPC for every write). Needs root and /dev/fuse:
// mount_error() says why not. Test thread; the file system's own threads serve the
// mount.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct fuse;

namespace orvane::test {

class FuseDrive {
public:
    // Mounts on dir, which must exist and be empty.
    explicit FuseDrive(const std::filesystem::path& dir);
    ~FuseDrive();  // lets held writes go and unmounts
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    // Empty once mounted, otherwise why not.
    const std::string& mount_error() const { return error_; }

    void put_file(const std::string& name, const std::string& bytes);
    // What the drive holds under name, or nullopt when nothing.
    std::optional<std::string> file(const std::string& name);
    // A file of size bytes, every one a line feed, until it is written.
    void put_line_ends(const std::string& name, std::uint64_t size);
    // Bytes read from name since it was put there.
    std::uint64_t bytes_read(const std::string& name);

    // From now on every write waits until release_writes, or until its caller gives
    // up: the kernel's interrupt ends a held write with EINTR, unless interrupts are
    // ignored; then its caller waits in the kernel (state D, SIGKILL included) until
    // release_writes or the drive's end.
    enum class Interrupts { end_the_write, ignored };
    void hold_writes(Interrupts interrupts = Interrupts::end_the_write);
    // True once a write is being held, waited for up to limit.
    bool wait_for_held_write(std::chrono::milliseconds limit);
    // Lets every held write go on, and writes are no longer held.
    void release_writes();

    // From now on (until called with false) every open for writing, creation and
    // truncation fails with EROFS, as on a drive switched to read-only.
    void make_read_only(bool on);
    // From now on (until called with false) every write fails with ENOSPC.
    void make_full(bool on);

    // The file system's side, for its callbacks only.
    struct File {
        std::string bytes;
        std::uint64_t line_ends = 0;  // the size of a file of line ends; 0 for one of bytes
        std::uint64_t read = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, File> files;
    bool holding = false;
    bool interrupts_ignored = false;
    bool read_only = false;
    bool full = false;
    int writes_held = 0;
    bool loop_ended = false;

private:
    std::filesystem::path dir_;
    std::string error_;
    struct fuse* fuse_ = nullptr;
    std::thread loop_;
};

}  // namespace orvane::test
