// Which folder is the drive's, found again at every access: by its path, followed
// where the system tells of a rename, and known by what this run wrote into it or,
// where that can not tell, by its identity. Application thread only.
#pragma once

#include "app/app_state.h"

#include <cstdint>
#include <string>

namespace orvane {

// Opens the folder at the drive's path for one access and reads back the start of
// the keep-awake file name (of file index) into the read-back text. accessible
// when it is the drive's folder: this run's last whole rewrite of that file is
// still there, or, where this run has not written it or it is gone, the folder
// has the drive's identity (which is then taken as the drive's). Otherwise why not
// (not_found, other_folder, moved): nothing may be written there then. The caller
// closes the folder with close_drive_folder either way.
DriveState find_drive_folder(std::int32_t index, const std::string& name);

// After the rewrite of that file in the drive's folder: whole (written and handed
// to the drive) or not, and what was written.
void note_rewrite(std::int32_t index, bool whole, const std::string& payload);

}  // namespace orvane
