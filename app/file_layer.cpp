#include "app/file_layer.h"

#include "app/app_state.h"
#include "app/exit_cleanups.h"
#include "app/platform.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

namespace orvane {

namespace {

// Column: the stream, whether it was opened for rewriting. The application never
// has more than one file open at a time; a few places leave room to spare.
struct OpenFile {
    std::FILE* stream = nullptr;
    bool rewriting = false;
};
std::array<OpenFile, 4> open_files{};
bool durable_rewrites = true;

void note_first_use() { register_exit_cleanup(close_all_open_files); }

std::FILE* keep_track(std::FILE* stream, bool rewriting) {
    if (stream == nullptr) return nullptr;
    for (OpenFile& entry : open_files) {
        if (entry.stream == nullptr) {
            entry = {stream, rewriting};
            return stream;
        }
    }
    // No room to track it: a stream the clean-up could not close is not handed out.
    std::fclose(stream);
    return nullptr;
}

// The first failure's cause stays in errno.
bool finish(OpenFile& entry) {
    int error = 0;
    if (std::fflush(entry.stream) != 0 || std::ferror(entry.stream) != 0) error = errno != 0 ? errno : EIO;
    if (entry.rewriting && durable_rewrites && !sync_to_drive(entry.stream) && error == 0) error = errno;
    if (std::fclose(entry.stream) != 0 && error == 0) error = errno;
    entry = {};
    errno = error;
    return error == 0;
}

}  // namespace

std::FILE* open_for_reading(std::string_view name, FileLinks links) {
    note_first_use();
    return keep_track(open_regular_for_reading(std::string(name).c_str(), links), false);
}

std::FILE* open_for_rewrite(std::string_view name) {
    note_first_use();
    return keep_track(open_regular_for_rewrite(std::string(name).c_str()), true);
}

bool close_file(std::FILE* stream) {
    if (stream == nullptr) return false;
    for (OpenFile& entry : open_files)
        if (entry.stream == stream) return finish(entry);
    return false;
}

void close_all_open_files() {
    for (OpenFile& entry : open_files)
        if (entry.stream != nullptr) finish(entry);
}

void let_go_of_drive_folder() {
    std::string path;
    FolderIdentity identity;
    if (!read_working_folder(path, identity)) return;
    app_state.drive_folder = std::move(path);
    app_state.drive_folder_identity = identity;
    move_to_system_root();
}

bool claim_drive_folder() {
    if (app_state.drive_folder.empty()) return true;
    return claim_folder(app_state.drive_folder_identity) != FolderClaim::held_elsewhere;
}

bool open_drive_folder(FolderIdentity& found) {
    found = app_state.drive_folder_identity;
    if (app_state.drive_folder.empty()) return true;
    return open_folder(app_state.drive_folder, found);
}

void close_drive_folder() { close_folder(); }

void set_durable_rewrites(bool on) { durable_rewrites = on; }

}  // namespace orvane
