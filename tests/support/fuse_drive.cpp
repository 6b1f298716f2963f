// The tests' own FUSE drive; see fuse_drive.h.
#define FUSE_USE_VERSION 312
#include "tests/support/fuse_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <fuse3/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orvane::test {

namespace {

FuseDrive& drive() { return *static_cast<FuseDrive*>(fuse_get_context()->private_data); }

// The file's name in the drive's one folder, or "" for the folder itself.
std::string name_of(const char* path) { return path[0] == '/' ? std::string(path + 1) : std::string(path); }

void* init(fuse_conn_info*, fuse_config* config) {
    // Every call reaches the file system: no cached attributes or data, no read-ahead.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    return fuse_get_context()->private_data;
}

int get_attributes(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    const std::string name = name_of(path);
    if (name.empty()) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    const auto found = d.files.find(name);
    if (found == d.files.end()) return -ENOENT;
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    const FuseDrive::File& file = found->second;
    status->st_size = static_cast<off_t>(file.line_ends > 0 ? file.line_ends : file.bytes.size());
    return 0;
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (!name_of(path).empty()) return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    for (const auto& entry : d.files) fill(buffer, entry.first.c_str(), nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int open_file(const char* path, fuse_file_info* info) {
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    const auto found = d.files.find(name_of(path));
    if (found == d.files.end()) return -ENOENT;
    if (d.read_only && (info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    if ((info->flags & O_TRUNC) != 0) found->second = {};
    info->direct_io = 1;
    return 0;
}

int create_file(const char* path, mode_t, fuse_file_info* info) {
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    if (d.read_only) return -EROFS;
    d.files.try_emplace(name_of(path));
    info->direct_io = 1;
    return 0;
}

int read_from_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    const auto found = d.files.find(name_of(path));
    if (found == d.files.end()) return -ENOENT;
    FuseDrive::File& file = found->second;
    const std::uint64_t length = file.line_ends > 0 ? file.line_ends : file.bytes.size();
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= length) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, length - at));
    if (file.line_ends > 0)
        std::memset(buffer, '\n', count);
    else
        std::memcpy(buffer, file.bytes.data() + at, count);
    file.read += count;
    return static_cast<int>(count);
}

int write_to_file(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    FuseDrive& d = drive();
    std::unique_lock<std::mutex> hold(d.mutex);
    if (d.holding) {
        ++d.writes_held;
        d.changed.notify_all();
        // The caller giving up arrives as an interrupt, which only polling sees.
        while (d.holding && (d.interrupts_ignored || !fuse_interrupted()))
            d.changed.wait_for(hold, std::chrono::milliseconds(10));
        --d.writes_held;
        if (d.holding) return -EINTR;
    }
    if (d.full) return -ENOSPC;
    const auto found = d.files.find(name_of(path));
    if (found == d.files.end()) return -ENOENT;
    FuseDrive::File& file = found->second;
    file.line_ends = 0;
    const auto at = static_cast<std::size_t>(offset);
    if (file.bytes.size() < at + size) file.bytes.resize(at + size);
    std::memcpy(file.bytes.data() + at, buffer, size);
    return static_cast<int>(size);
}

int truncate_file(const char* path, off_t size, fuse_file_info*) {
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    const auto found = d.files.find(name_of(path));
    if (found == d.files.end()) return -ENOENT;
    if (d.read_only) return -EROFS;
    found->second.line_ends = 0;
    found->second.bytes.resize(static_cast<std::size_t>(size));
    return 0;
}

int remove_file(const char* path) {
    FuseDrive& d = drive();
    const std::lock_guard<std::mutex> hold(d.mutex);
    return d.files.erase(name_of(path)) == 1 ? 0 : -ENOENT;
}

int nothing_to_do(const char*, fuse_file_info*) { return 0; }
int sync_file(const char*, int, fuse_file_info*) { return 0; }
int set_times(const char*, const struct timespec*, fuse_file_info*) { return 0; }

fuse_operations make_operations() {
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = get_attributes;
    ops.readdir = read_folder;
    ops.open = open_file;
    ops.create = create_file;
    ops.read = read_from_file;
    ops.write = write_to_file;
    ops.truncate = truncate_file;
    ops.unlink = remove_file;
    ops.flush = nothing_to_do;
    ops.release = nothing_to_do;
    ops.fsync = sync_file;
    ops.utimens = set_times;
    return ops;
}

}  // namespace

FuseDrive::FuseDrive(const std::filesystem::path& dir) : dir_(dir) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error_ = "no usable /dev/fuse here";
        return;
    }
    static const fuse_operations operations = make_operations();
    char program[] = "orvane-test-drive";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_ = fuse_new(&args, &operations, sizeof operations, this);
    fuse_opt_free_args(&args);
    if (fuse_ == nullptr) {
        error_ = "fuse_new failed";
        return;
    }
    if (fuse_mount(fuse_, dir.c_str()) != 0) {
        fuse_destroy(fuse_);
        fuse_ = nullptr;
        error_ = "the FUSE mount failed (it needs root)";
        return;
    }
    loop_ = std::thread([this] {
        fuse_loop_mt(fuse_, nullptr);
        {
            const std::lock_guard<std::mutex> hold(mutex);
            loop_ended = true;
        }
        changed.notify_all();
    });
}

FuseDrive::~FuseDrive() {
    release_writes();
    if (fuse_ == nullptr) return;
    struct stat status {};
    const bool known = stat(dir_.c_str(), &status) == 0;
    // The loop ends when the connection does, which the unmount brings about once
    // nobody uses the drive. Only then is the device closed (fuse_unmount), so that
    // no thread of the loop still answers on it.
    umount2(dir_.c_str(), MNT_DETACH);
    std::unique_lock<std::mutex> hold(mutex);
    if (!changed.wait_for(hold, std::chrono::seconds(2), [this] { return loop_ended; }) && known) {
        // Someone still has a file open there: abort the connection instead.
        hold.unlock();
        const std::string connections = "/sys/fs/fuse/connections";
        if (access((connections + "/" + std::to_string(minor(status.st_dev))).c_str(), F_OK) != 0)
            mount("fusectl", connections.c_str(), "fusectl", 0, nullptr);
        std::ofstream abort(connections + "/" + std::to_string(minor(status.st_dev)) + "/abort");
        abort << "1";
    } else {
        hold.unlock();
    }
    if (loop_.joinable()) loop_.join();
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
}

void FuseDrive::put_file(const std::string& name, const std::string& bytes) {
    const std::lock_guard<std::mutex> hold(mutex);
    files[name] = File{bytes, 0, 0};
}

std::optional<std::string> FuseDrive::file(const std::string& name) {
    const std::lock_guard<std::mutex> hold(mutex);
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second.bytes;
}

void FuseDrive::put_line_ends(const std::string& name, std::uint64_t size) {
    const std::lock_guard<std::mutex> hold(mutex);
    files[name] = File{{}, size, 0};
}

std::uint64_t FuseDrive::bytes_read(const std::string& name) {
    const std::lock_guard<std::mutex> hold(mutex);
    const auto found = files.find(name);
    return found == files.end() ? 0 : found->second.read;
}

void FuseDrive::hold_writes(Interrupts interrupts) {
    const std::lock_guard<std::mutex> hold(mutex);
    holding = true;
    interrupts_ignored = interrupts == Interrupts::ignored;
}

bool FuseDrive::wait_for_held_write(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [this] { return writes_held > 0; });
}

void FuseDrive::release_writes() {
    {
        const std::lock_guard<std::mutex> hold(mutex);
        holding = false;
    }
    changed.notify_all();
}

void FuseDrive::make_read_only(bool on) {
    const std::lock_guard<std::mutex> hold(mutex);
    read_only = on;
}

void FuseDrive::make_full(bool on) {
    const std::lock_guard<std::mutex> hold(mutex);
    full = on;
}

}  // namespace orvane::test
