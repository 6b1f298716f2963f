// The drive's folder is not looked for on Windows: a renamed folder is found no
// more, and the window says the drive is not found.
#include "app/platform.h"

namespace orvane {

FolderMove find_moved_folder(std::string&, const FolderIdentity&) { return FolderMove::none; }

}  // namespace orvane
