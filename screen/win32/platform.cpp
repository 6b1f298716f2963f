// The Windows side of screen/window_platform.h that is not the window itself: the
// program file's path, how long a close waits for the window, and the tone of
// byte 7. Threads as window_platform.h says.
#include "screen/win32/backend.h"
#include "screen/window_platform.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::screen {

void prepare_window_system() {}

// The window goes with the thread's own DestroyWindow, which no other process can
// hold up for good (under Wine without a window manager it waits 2 s for one).
std::chrono::milliseconds window_stop_time_limit() { return std::chrono::milliseconds(-1); }

std::string program_file_path() {
    // The path in the caption's code page, Windows-1252, as the title buffer holds it;
    // a character that the code page lacks becomes a question mark.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const int wide_length = static_cast<int>(path.size());
    const int bytes = WideCharToMultiByte(1252, 0, path.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string name(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(1252, 0, path.data(), wide_length, name.data(), bytes, nullptr, nullptr);
    return name;
}

void win32_sound_bell(ScreenRecord&) {
    // Beep waits for the tone to end, and the window thread must go on meanwhile,
    // so the tone gets a thread of its own.
    try {
        std::thread([] { Beep(1000, 250); }).detach();
    } catch (const std::system_error&) {}
}

}  // namespace orvane::screen
