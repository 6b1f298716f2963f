// Whether a status read on Linux is that of the folder of a known identity.
#pragma once

#include "app/platform.h"

#include <cstdint>
#include <sys/stat.h>

namespace orvane {

inline bool has_identity(const struct stat& status, const FolderIdentity& identity) {
    return S_ISDIR(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == identity.device &&
           static_cast<std::uint64_t>(status.st_ino) == identity.number;
}

}  // namespace orvane
