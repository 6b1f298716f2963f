#include "app/drive_folder.h"

#include "app/access_cycle.h"
#include "app/file_layer.h"
#include "app/platform.h"
#include "app/settings_file.h"

namespace orvane {

namespace {

std::string* written_start(std::int32_t index) {
    if (index < 1 || index > static_cast<std::int32_t>(app_state.written_starts.size())) return nullptr;
    return &app_state.written_starts[static_cast<std::size_t>(index - 1)];
}

// Opens the folder at the drive's path; where that is not the drive's folder (or
// none), first looks for the drive's folder in the path's parent, under another
// name: a rename is followed before anything is read at the old name. Notes whether
// the folder left its place on a drive that is still there.
bool open_following_moves(FolderIdentity& found) {
    const bool opened = open_drive_folder(found);
    if (app_state.drive_folder.empty() || (opened && found == app_state.drive_folder_identity)) return opened;
    switch (find_moved_folder(app_state.drive_folder, app_state.drive_folder_identity)) {
    case FolderMove::renamed: app_state.drive_folder_moved = false; return open_drive_folder(found);
    case FolderMove::lost: app_state.drive_folder_moved = true; break;
    case FolderMove::none: app_state.drive_folder_moved = false; break;
    }
    return opened;
}

// Why a folder at the path is not the drive's. One that holds none of the
// keep-awake files is a mount point without its drive, as a rule, or a folder
// made in the place of one that went.
DriveState why_not_the_drive() {
    if (app_state.drive_folder_moved) return DriveState::moved;
    for (std::int32_t index = 1; index <= 3; ++index)
        if (name_present(keep_awake_file_name(index).c_str())) return DriveState::other_folder;
    return DriveState::not_found;
}

}  // namespace

DriveState find_drive_folder(std::int32_t index, const std::string& name) {
    FolderIdentity found;
    if (!open_following_moves(found)) {
        app_state.read_back_text.clear();
        return app_state.drive_folder_moved ? DriveState::moved : DriveState::not_found;
    }
    bool opened = false;
    app_state.read_back_text = read_first_field(name, FileLinks::sole, &opened);
    // What this run wrote is the surest sign: a drive that comes back on another
    // device, or with new inode numbers (exFAT through FUSE, at every mount), still
    // holds it, and another drive at the same place (same device, and on FAT the
    // same inode number for every top folder) does not. A file this run has not
    // written, or one that is gone, leaves the identity to tell.
    const std::string* written = written_start(index);
    const bool drive = written != nullptr && !written->empty() && opened ? app_state.read_back_text == *written
                                                                         : found == app_state.drive_folder_identity;
    if (!drive) return why_not_the_drive();
    app_state.drive_folder_identity = found;
    app_state.drive_folder_moved = false;
    return DriveState::accessible;
}

void note_rewrite(std::int32_t index, bool whole, const std::string& payload) {
    std::string* written = written_start(index);
    if (written == nullptr) return;
    // A rewrite that failed part way leaves the file holding something else: until
    // the next whole one, the identity tells whether the folder is the drive's.
    if (whole)
        written->assign(payload, 0, first_field_limit);
    else
        written->clear();
}

}  // namespace orvane
