#include "app/drive_state.h"

#include "common/error_line.h"
#include "screen/screen.h"

#include <cerrno>

namespace orvane {

namespace {

constexpr std::string_view ellipsis = "...";

std::string_view problem_text(DriveState state) {
    switch (state) {
    case DriveState::accessible: return {};
    case DriveState::not_found: return "Drive not found";
    case DriveState::other_folder: return "Another folder is at this place";
    case DriveState::moved: return "Folder moved or renamed";
    case DriveState::read_only: return "Drive is read-only";
    case DriveState::full: return "Drive is full";
    case DriveState::file_not_written: return "Files can not be written";
    }
    return {};
}

// The states that belong to one file's rewrite and not to the drive as a whole.
bool belongs_to_one_file(DriveState state) {
    return state == DriveState::full || state == DriveState::file_not_written;
}

DriveState state_with_files(DriveState latest) {
    if (latest != DriveState::accessible) return latest;
    DriveState held = DriveState::accessible;
    for (const DriveState file : app_state.file_states) {
        if (file == DriveState::full) return file;
        if (file == DriveState::file_not_written) held = file;
    }
    return held;
}

void tell_change(DriveState state) {
    std::string line = "orvane: ";
    if (state == DriveState::accessible)
        line += "Drive accessed again";
    else
        line += drive_state_text(state, app_state.drive_state_since);
    if (!app_state.drive_folder.empty()) line += ": " + app_state.drive_folder;
    line += '\n';
    write_error_line(line);
}

}  // namespace

DriveState state_of_error(int error) {
    switch (error) {
    case EROFS: return DriveState::read_only;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return DriveState::full;
    case ENOENT:
    case ENOTDIR:
    case ENODEV: return DriveState::not_found;
    default: return DriveState::file_not_written;
    }
}

void note_access_result(std::int32_t index, DriveState result) {
    if (index >= 1 && index <= static_cast<std::int32_t>(app_state.file_states.size()))
        app_state.file_states[static_cast<std::size_t>(index - 1)] =
            belongs_to_one_file(result) ? result : DriveState::accessible;
    const DriveState state = state_with_files(result);
    if (state == app_state.drive_state) return;
    app_state.drive_state = state;
    app_state.drive_state_since = std::time(nullptr);
    tell_change(state);
}

std::string drive_state_text(DriveState state, std::time_t since) {
    std::string text(problem_text(state));
    if (text.empty()) return text;
    // The application thread is the only one that asks for the local time.
    const std::tm* local = std::localtime(&since);
    if (local == nullptr) return text;
    char when[16];
    if (std::strftime(when, sizeof when, " since %H:%M", local) == 0) return text;
    if (text.size() + std::string_view(when).size() <= drive_row_width) text += when;
    return text;
}

std::string folder_row_text(std::string_view path) {
    std::string shown = screen::code_page_437_from_utf8(path);
    if (shown.size() <= drive_row_width) return shown;
    const std::size_t room = drive_row_width - ellipsis.size();
    // The last components that fit whole, from a separator on.
    for (std::size_t at = 1; at < shown.size(); ++at) {
        if ((shown[at] == '/' || shown[at] == '\\') && shown.size() - at <= room)
            return std::string(ellipsis) + shown.substr(at);
    }
    // A last component longer than the row: its end.
    return std::string(ellipsis) + shown.substr(shown.size() - room);
}

}  // namespace orvane
