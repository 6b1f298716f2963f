// The drive's folder followed through inotify on Linux. A watch holds no
// reference that keeps a drive busy: the kernel drops it (IN_IGNORED) when the
// file system is unmounted, and it is made again at the next access that finds
// the drive. The folder is watched for leaving its place, its parent for the
// rename's two names, which arrive with one cookie: from the folder's name to the
// new one when the folder stays in its parent.
#include "app/platform.h"

#include <cstdint>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace orvane {

namespace {

int watch_fd = -1;
int folder_watch = -1;
int parent_watch = -1;
std::string watched_path;  // the folder's path as watched, kept up with its renames
std::string parent_path;
std::string folder_name;
std::uint32_t leaving_cookie = 0;  // the cookie of the folder's IN_MOVED_FROM, 0 when none
bool renamed = false;
bool lost = false;

void split(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    parent_path = slash == 0 ? "/" : path.substr(0, slash);
    folder_name = path.substr(slash + 1);
}

void take_event(const inotify_event& event) {
    if ((event.mask & IN_IGNORED) != 0) {
        if (event.wd == folder_watch) folder_watch = -1;
        if (event.wd == parent_watch) parent_watch = -1;
        return;
    }
    if (event.wd == parent_watch) {
        const std::string name = event.len > 0 ? std::string(event.name) : std::string();
        if ((event.mask & IN_MOVED_FROM) != 0 && name == folder_name) leaving_cookie = event.cookie;
        if ((event.mask & IN_MOVED_TO) != 0 && leaving_cookie != 0 && event.cookie == leaving_cookie) {
            leaving_cookie = 0;
            folder_name = name;
            watched_path = (parent_path == "/" ? "/" : parent_path + "/") + name;
            renamed = true;
            lost = false;
        }
        // The parent itself moved: the path leads elsewhere now, and where the
        // folder went is not told.
        if ((event.mask & IN_MOVE_SELF) != 0) lost = true;
    } else if (event.wd == folder_watch && (event.mask & IN_MOVE_SELF) != 0 && leaving_cookie != 0) {
        // Out of its parent, into a folder that is not watched.
        leaving_cookie = 0;
        lost = true;
        renamed = false;
    }
}

void read_events() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(watch_fd, buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            take_event(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

void watch_folder(const std::string& path) {
    if (path.empty() || path[0] != '/') return;
    if (watch_fd < 0) watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0) return;
    if (path == watched_path && folder_watch >= 0 && parent_watch >= 0) return;
    if (path != watched_path) {
        read_events();
        if (folder_watch >= 0) inotify_rm_watch(watch_fd, folder_watch);
        if (parent_watch >= 0) inotify_rm_watch(watch_fd, parent_watch);
        folder_watch = parent_watch = -1;
        leaving_cookie = 0;
        renamed = lost = false;
        watched_path = path;
        split(path);
    }
    if (folder_watch < 0) folder_watch = inotify_add_watch(watch_fd, path.c_str(), IN_MOVE_SELF | IN_ONLYDIR);
    if (parent_watch < 0 && path != "/")
        parent_watch =
            inotify_add_watch(watch_fd, parent_path.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR);
}

FolderMove take_folder_move(std::string& path) {
    if (watch_fd < 0) return FolderMove::none;
    read_events();
    if (lost) {
        lost = renamed = false;
        return FolderMove::lost;
    }
    if (!renamed) return FolderMove::none;
    renamed = false;
    path = watched_path;
    return FolderMove::renamed;
}

}  // namespace orvane
