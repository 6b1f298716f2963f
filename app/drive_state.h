// What the window's row 8 and standard error say of the drive: whether the
// accesses reach it, and if not what stands in the way, since when. Application
// thread only.
#pragma once

#include "app/app_state.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace orvane {

// The widest text of rows 7 and 8: columns 2 to 39.
inline constexpr std::size_t drive_row_width = 38;

// The state that a failed open, write or sync of a keep-awake file leaves, from
// its errno value.
DriveState state_of_error(int error);

// Takes what one access of file index found: accessible, or why it did not reach
// the drive. The drive's state is then the access's, unless that access reached
// the drive and another keep-awake file's latest rewrite did not (full, not
// written), which holds until that file is written whole. A change of state is
// stamped with the time and told on standard error in one line.
void note_access_result(std::int32_t index, DriveState result);

// Row 8's text for a state that began at since (local time): empty while the
// accesses reach the drive; otherwise what is wrong, then " since HH:MM" where
// that fits in drive_row_width.
std::string drive_state_text(DriveState state, std::time_t since);

// Row 7's text: the folder's path (code page 437 bytes, one a cell), its last
// components where the whole does not fit in drive_row_width, after "..." (code
// page 437 has no ellipsis character).
std::string folder_row_text(std::string_view path);

}  // namespace orvane
