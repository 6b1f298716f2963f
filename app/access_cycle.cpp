#include "app/access_cycle.h"

#include "app/access_watchdog.h"
#include "app/app_state.h"
#include "app/drive_folder.h"
#include "app/drive_state.h"
#include "app/file_layer.h"
#include "app/number_text.h"
#include "app/random_source.h"
#include "app/seconds_clock.h"
#include "app/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <limits>

namespace orvane {

namespace {

constexpr std::int32_t keep_awake_file_count = 3;

// accessible when the file was written whole and handed to the drive; otherwise
// what the first failure says of the drive. A short write (a full drive) leaves
// the file with what fitted.
DriveState rewrite_keep_awake_file(const std::string& name) {
    std::FILE* file = open_for_rewrite(name);
    if (file == nullptr) return state_of_error(errno);
    int error = 0;
    if (std::fwrite(app_state.payload.data(), 1, app_state.payload.size(), file) != app_state.payload.size() ||
        std::fputc('\r', file) == EOF || std::fputc('\n', file) == EOF)
        error = errno != 0 ? errno : EIO;
    if (!close_file(file) && error == 0) error = errno;
    return error == 0 ? DriveState::accessible : state_of_error(error);
}

}  // namespace

bool access_cycle_tick() {
    if (!app_state.armed) {
        const long double due = static_cast<long double>(seconds_clock()) + app_state.access_interval;
        app_state.access_target = round_to_int32(due);
        app_state.armed = true;
    }
    if (seconds_clock() > app_state.access_target) {
        perform_access();
        return true;
    }
    return false;
}

double next_access_due() {
    return app_state.armed ? static_cast<double>(app_state.access_target) : -std::numeric_limits<double>::infinity();
}

void build_payload() {
    app_state.payload.reserve(payload_size);
    for (std::size_t i = 0; i < payload_size; ++i) app_state.payload.push_back(payload_letter(random_value()));
}

void perform_access() {
    build_payload();
    const std::string name = keep_awake_file_name(app_state.file_index);
    // The file work, the folder's open included, is what a drive that stops
    // answering holds up.
    begin_watched_access();
    // The folder is held for this access alone. Gone, or not the drive's, it makes
    // an access that writes nothing.
    const DriveState found = find_drive_folder(app_state.file_index, name);
    const DriveState result = found == DriveState::accessible ? rewrite_keep_awake_file(name) : found;
    close_drive_folder();
    end_watched_access();
    if (found == DriveState::accessible)
        note_rewrite(app_state.file_index, result == DriveState::accessible, app_state.payload);
    note_access_result(app_state.file_index, result);
    // Swapping with an empty string is the one way that is sure to free the storage.
    std::string().swap(app_state.payload);
    app_state.armed = false;
    app_state.file_index = app_state.file_index >= keep_awake_file_count ? 1 : app_state.file_index + 1;
    // Only an access that reached the drive counts.
    if (result == DriveState::accessible) ++app_state.completed_accesses;
}

std::string keep_awake_file_name(std::int32_t index) { return "OrvaneF" + std::to_string(index) + ".txt"; }

std::int32_t access_count() { return static_cast<std::int32_t>(app_state.completed_accesses); }

}  // namespace orvane
