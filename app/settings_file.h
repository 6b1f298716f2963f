// The settings file "Orvane.ini" and the reading of a text file's first field, which
// the access cycle uses too. Application thread only.
#pragma once

#include "app/platform.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view settings_file_name = "Orvane.ini";

// The longest first field that read_first_field returns, in bytes.
inline constexpr std::size_t first_field_limit = 4096;

// How many blanks and line ends may come ahead of the first field: a whole
// keep-awake file's worth. A file that holds nothing else in as many bytes has an
// empty first field, so that one planted with line ends for ever (or a few GB of
// them) is not read to its end.
inline constexpr std::size_t leading_blank_limit = 65538;

// The first field of the file: blanks and line ends ahead of it are skipped, up to
// leading_blank_limit of them; a field opened by a double quote runs to the next
// quote or line end, any other to the first comma or line end; at most
// first_field_limit bytes, cut at a NUL byte. So at most leading_blank_limit +
// first_field_limit bytes are read. A file that fails to open gives the empty
// string; links says which files open (a keep-awake file must have no other name).
// opened, where given, tells whether the file opened.
std::string read_first_field(std::string_view file_name, FileLinks links = FileLinks::any, bool* opened = nullptr);

// Reads the settings file's first field into the program-wide settings text and
// returns it as whole seconds: 0 for a missing file or a field that is no number.
std::int32_t load_access_interval();

}  // namespace orvane
