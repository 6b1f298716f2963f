// The settings file "Orvane.ini" and the reading of a text file's first field, which
// the access cycle uses too. Application thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view settings_file_name = "Orvane.ini";

// The longest first field that read_first_field returns, in bytes.
inline constexpr std::size_t first_field_limit = 4096;

// The first field of the file: blanks and line ends ahead of it are skipped; a
// field opened by a double quote runs to the next quote or line end, any other to
// the first comma or line end; at most first_field_limit bytes, cut at a NUL byte.
// A file that fails to open gives the empty string.
std::string read_first_field(std::string_view file_name);

// Reads the settings file's first field into the program-wide settings text and
// returns it as whole seconds: 0 for a missing file or a field that is no number.
std::int32_t load_access_interval();

}  // namespace orvane
