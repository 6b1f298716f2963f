// The application's program-wide state: every variable that lives for the whole run.
// Application thread only; nothing here is shared with the window thread, so
// nothing here is locked.
#pragma once

#include "app/platform.h"

#include <cstdint>
#include <string>

namespace orvane {

struct ApplicationState {
    std::int32_t access_interval = 0;  // whole seconds, set once at start-up
    std::string settings_text;         // the first field of the settings file
    // The folder the files are in, found again by its path at every access; empty
    // while the working directory serves.
    std::string drive_folder;
    FolderIdentity drive_folder_identity;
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
