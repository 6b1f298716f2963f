// The application's program-wide state: every variable that lives for the whole run.
// Application thread only; nothing here is shared with the window thread, so
// nothing here is locked.
#pragma once

#include "app/platform.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace orvane {

// What the latest accesses found of the drive: every access reaches it, or what
// stood in the way. A file that could not be written whole holds up only its own
// rewrites; the others say why no access reached the drive at all.
enum class DriveState {
    accessible,
    not_found,        // no folder at the drive's path
    other_folder,     // a folder that is not the drive's stands at its path
    moved,            // the folder moved, to a place the system did not tell
    read_only,        // the drive takes no writes
    full,             // a rewrite did not fit
    file_not_written  // a keep-awake name refused (a link, not a file) or an error
};

struct ApplicationState {
    std::int32_t access_interval = 0;  // whole seconds, set once at start-up
    std::string settings_text;         // the first field of the settings file
    // The folder the files are in, found again by its path at every access; empty
    // while the working directory serves.
    std::string drive_folder;
    FolderIdentity drive_folder_identity;
    // The system said the folder moved away and where to is not known; cleared once
    // an access finds the drive again.
    bool drive_folder_moved = false;
    // Per keep-awake file (index 1 to 3): the start of what this run last wrote into
    // it whole (what its read-back gives), empty while this run has not; and what
    // stood in the way of its latest rewrite, for the states that belong to one
    // file (full, not written).
    std::array<std::string, 3> written_starts;
    std::array<DriveState, 3> file_states{DriveState::accessible, DriveState::accessible, DriveState::accessible};
    DriveState drive_state = DriveState::accessible;
    std::time_t drive_state_since = 0;  // when the drive state last changed
    // What rows 7 and 8 show now, so that they are drawn only when it changes.
    std::string folder_row_drawn;
    std::string state_row_drawn;
    std::int32_t file_index = 1;     // keep-awake file of the next access: 1, 2 or 3
    bool armed = false;              // an access target is set
    std::int32_t access_target = 0;  // whole second after which the next access is due
    std::string payload;             // empty between accesses, storage released
    std::string read_back_text;      // what the last access read before rewriting
    // Kept unsigned so that raising it past INT32_MAX wraps without overflow;
    // access_count() reads it back as a signed 32-bit count.
    std::uint32_t completed_accesses = 0;
};

inline ApplicationState app_state;

}  // namespace orvane
