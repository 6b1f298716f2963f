// The drive's folder found again after it moved, by its identity among its parent
// folder's entries, at the access that finds the path no longer leading to it.
// Nothing is held between accesses: no descriptor, and no watch, whose end (the
// kernel retires a watch only after a grace period, now and then of many
// milliseconds) would hold up the program's.
#include "app/platform.h"
#include "app/posix/folder_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name under which the folder of that identity stands in parent, or "" where
// it does not. Only an entry with the folder's inode number is looked at (not
// followed, nor mounted on demand), so that no other drive mounted beside it (a
// network share that no longer answers, say) is ever asked.
std::string name_in(const std::string& parent, const FolderIdentity& identity) {
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return {};
    }
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (static_cast<std::uint64_t>(entry->d_ino) != identity.number) continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        if (has_identity(dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, identity)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The device of the nearest folder on the way up from path that is there.
bool device_above(std::string path, std::uint64_t& device) {
    for (;;) {
        FolderIdentity above;
        if (read_folder_identity(AT_FDCWD, path.c_str(), 0, above)) {
            device = above.device;
            return true;
        }
        if (path == "/") return false;
        path = parent_of(path);
    }
}

}  // namespace

FolderMove find_moved_folder(std::string& path, const FolderIdentity& identity) {
    if (path.size() < 2 || path[0] != '/') return FolderMove::none;
    const std::string parent = parent_of(path);
    const std::string name = name_in(parent, identity);
    if (!name.empty()) {
        path = (parent == "/" ? "/" : parent + "/") + name;
        return FolderMove::renamed;
    }
    // Not in its parent: still on a drive that is there (the nearest folder above
    // it is on the folder's device), it was moved elsewhere or removed; otherwise
    // its drive went, with the folder on it.
    std::uint64_t device = 0;
    return device_above(parent, device) && device == identity.device ? FolderMove::lost : FolderMove::none;
}

}  // namespace orvane
