// The process's own set-up on Windows: its command line, its working directory and
// where what the command line asked for is shown.
#include "app/command_line.h"
#include "app/platform.h"
#include "app/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace orvane {

namespace {

// The standard handle, else the console of the process that started this one (a
// windowed program gets none of its own), else none.
HANDLE output_handle(DWORD which) {
    const HANDLE given = GetStdHandle(which);
    if (given != nullptr && given != INVALID_HANDLE_VALUE) return given;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    return CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

// A windowed Windows program is given no standard handles that a later open could
// take, and the system has no signal for a broken pipe or a file-size limit: a
// write that fails only fails. Nothing to prepare.
void prepare_process() {}

void end_process_now(int exit_code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    // Not reached: a process can always terminate itself.
    ExitProcess(static_cast<UINT>(exit_code));
}

std::vector<std::string> read_arguments(int, char**) {
    // The C runtime's argv is in the system's code page, which lacks most of the
    // characters a folder's name may hold.
    std::vector<std::string> arguments = split_command_line(utf8_from_wide(GetCommandLineW(), false));
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

bool enter_folder(const std::string& folder, std::string& why) {
    const std::wstring wide = wide_from_utf8(folder);
    if (!wide.empty() && SetCurrentDirectoryW(wide.c_str())) return true;
    switch (wide.empty() ? ERROR_INVALID_NAME : GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: why = "no such folder"; break;
    case ERROR_DIRECTORY: why = "not a folder"; break;
    case ERROR_ACCESS_DENIED: why = "no permission to enter it"; break;
    default: why = "Windows error " + std::to_string(GetLastError()); break;
    }
    return false;
}

std::string_view where_the_manual_is() { return "README.txt in Orvane's folder"; }

void show_command_line_text(std::string_view text, bool error) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    const std::wstring wide = wide_from_utf8(lines);
    const HANDLE out = output_handle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD mode = 0;
        DWORD done = 0;
        if (GetConsoleMode(out, &mode)) {
            WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        } else {
            WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr);
        }
        return;
    }
    // Started from Explorer or a shortcut: no console to write to.
    MessageBoxW(nullptr, wide.c_str(), L"Orvane", MB_OK | (error ? MB_ICONWARNING : MB_ICONINFORMATION));
}

// Close orders arrive as window messages, on the window's thread.
void shield_from_close_signals(bool) {}

}  // namespace orvane
