// The drive's folder is not followed on Windows: the system tells of a rename
// only through a handle open on the folder or above it (ReadDirectoryChangesW),
// and such a handle keeps the drive from being ejected. A renamed folder is then
// found no more, and the window says the drive is not found.
#include "app/platform.h"

namespace orvane {

void watch_folder(const std::string&) {}

FolderMove take_folder_move(std::string&) { return FolderMove::none; }

}  // namespace orvane
