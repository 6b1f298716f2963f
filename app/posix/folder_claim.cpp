// One program per folder on Linux: an flock on a file in the user's runtime
// folder named after the folder's identity (device, inode number, birth time).
// The kernel drops the lock with the process's last descriptor of it, so a program
// killed with SIGKILL leaves none.
#include "app/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace orvane {

namespace {

// The runtime folder is the user's own (XDG_RUNTIME_DIR, /run/user/UID); without
// one, /tmp, with the user's number in the name, opened without following a
// planted link.
std::string claim_file_name(const FolderIdentity& identity) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool own = runtime != nullptr && runtime[0] == '/';
    std::string name = own ? std::string(runtime) + "/orvane-" : "/tmp/orvane-" + std::to_string(getuid()) + "-";
    // The birth time as seconds and nine digits of nanoseconds, as stat's %.9W
    // gives it to the launcher, which checks this lock before it starts a program.
    std::string nanoseconds = std::to_string(identity.born % 1'000'000'000U);
    nanoseconds.insert(0, 9 - nanoseconds.size(), '0');
    return name + std::to_string(identity.device) + "-" + std::to_string(identity.number) + "-" +
           std::to_string(identity.born / 1'000'000'000U) + "." + nanoseconds + ".lock";
}

}  // namespace

FolderClaim claim_folder(const FolderIdentity& identity) {
    const int fd = open(claim_file_name(identity).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return FolderClaim::unknown;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderClaim::claimed;  // held open for the rest of the run
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? FolderClaim::held_elsewhere : FolderClaim::unknown;
}

}  // namespace orvane
