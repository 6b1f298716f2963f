// A folder's identity on Linux as statx reads it: device, inode number and the
// birth time where the file system keeps one.
#pragma once

#include "app/platform.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane {

// The identity of the folder that statx finds at dirfd and path with these flags
// (AT_EMPTY_PATH and "" for dirfd itself). False when there is nothing there or it
// is not a folder.
inline bool read_folder_identity(int dirfd, const char* path, int flags, FolderIdentity& identity) {
    struct statx status {};
    if (statx(dirfd, path, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0) return false;
    if ((status.stx_mask & STATX_TYPE) == 0 || !S_ISDIR(status.stx_mode)) return false;
    const bool born = (status.stx_mask & STATX_BTIME) != 0;
    identity = {
        .device = makedev(status.stx_dev_major, status.stx_dev_minor),
        .number = status.stx_ino,
        .born =
            born ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1'000'000'000U + status.stx_btime.tv_nsec : 0};
    return true;
}

inline bool has_identity(int dirfd, const char* path, int flags, const FolderIdentity& identity) {
    FolderIdentity found;
    return read_folder_identity(dirfd, path, flags, found) && found == identity;
}

}  // namespace orvane
