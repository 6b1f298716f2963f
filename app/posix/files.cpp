#include "app/platform.h"
#include "app/posix/folder_identity.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Where names are opened: the working directory, the folder of the access under
// way, or, after an access found its folder gone, -1, where every open fails.
int folder_fd = AT_FDCWD;

// Search permission is all that opening names in the folder needs; O_PATH asks for
// no more (a plain open of a folder would also need read permission).
#ifdef O_PATH
constexpr int folder_open_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The mount that fd (with AT_EMPTY_PATH, AT_FDCWD the working directory) is on,
// or 0 where the system does not tell (a kernel before 5.8).
std::uint64_t mount_id(int fd) {
    struct statx status {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0 || (status.stx_mask & STATX_MNT_ID) == 0) return 0;
    return status.stx_mnt_id;
}

// A file mounted over a name in the folder (a bind mount) lives somewhere else,
// as a hard link's other name does: the open went through to it.
bool on_the_folders_mount(int fd) {
    const std::uint64_t file_mount = mount_id(fd);
    return file_mount == 0 || file_mount == mount_id(folder_fd);
}

// Closes fd and returns nullptr, with errno as it was before the close.
std::FILE* give_up(int fd) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
}

// Turns a descriptor that open(2) gave without blocking into a buffered stream,
// once it is known to be a regular file (with no other name, for FileLinks::sole).
// Closes the descriptor on any failure.
std::FILE* stream_on_regular(int fd, const char* mode, bool empty_first, FileLinks links) {
    if (fd < 0) return nullptr;
    struct stat status {};
    const bool usable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                        (links == FileLinks::any || (status.st_nlink == 1 && on_the_folders_mount(fd)));
    if (!usable) {
        errno = EPERM;
        return give_up(fd);
    }
    // O_NONBLOCK only kept the open itself from waiting (a FIFO without a writer);
    // reads and writes on the file go back to blocking.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (empty_first && ftruncate(fd, 0) != 0))
        return give_up(fd);
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) return give_up(fd);
    return with_stream_buffer(stream);
}

}  // namespace

std::FILE* open_regular_for_reading(const char* name, FileLinks links) {
    const int fd = openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return stream_on_regular(fd, "r", false, links);
}

std::FILE* open_regular_for_rewrite(const char* name) {
    // No O_TRUNC: what the name stands for is checked before anything is emptied.
    const int fd = openat(folder_fd, name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    return stream_on_regular(fd, "w", true, FileLinks::sole);
}

bool sync_to_drive(std::FILE* stream) {
    const int fd = fileno(stream);
    return fd >= 0 && fdatasync(fd) == 0;
}

bool read_working_folder(std::string& path, FolderIdentity& identity) {
    // glibc's getcwd allocates what the path needs. A working directory that no path
    // leads to any more gives an error, or on older systems "(unreachable)" in front.
    const std::unique_ptr<char, void (*)(void*)> here(getcwd(nullptr, 0), std::free);
    if (here == nullptr || here.get()[0] != '/') return false;
    FolderIdentity found;
    if (!read_folder_identity(AT_FDCWD, ".", 0, found) || !has_identity(AT_FDCWD, here.get(), 0, found)) return false;
    path = here.get();
    identity = found;
    return true;
}

void move_to_system_root() {
    // Should this fail, the working directory stays where it was: the accesses still
    // find the folder by its path.
    if (chdir("/") != 0) return;
}

bool open_folder(const std::string& path, FolderIdentity& identity) {
    close_folder();
    // Links on the way are followed, the last one too (a drive is often reached
    // through one): what counts is the folder at the end.
    const int fd = open(path.c_str(), folder_open_flags);
    if (fd >= 0 && read_folder_identity(fd, "", AT_EMPTY_PATH, identity)) {
        folder_fd = fd;
        return true;
    }
    if (fd >= 0) give_up(fd);
    folder_fd = -1;
    return false;
}

bool name_present(const char* name) {
    struct stat status {};
    return folder_fd != -1 && fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void close_folder() {
    if (folder_fd >= 0) close(folder_fd);
    folder_fd = AT_FDCWD;
}

}  // namespace orvane
