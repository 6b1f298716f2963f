// orvane-open.exe: starts Orvane on a folder. Explorer runs it from "Keep this drive
// awake with Orvane" on a folder, a folder's background or a drive; the Start menu
// runs it with no folder, and then it only says how to start Orvane. A windowed
// program, so that no console flashes up: everything it has to say goes into a
// message box.
#include "packaging/windows/launch_folder.h"

#include <windows.h>

#include <string>

using namespace orvane::packaging;

namespace {

const wchar_t* const caption = L"Orvane";

void tell(const std::wstring& text, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), caption, MB_OK | icon | MB_SETFOREGROUND);
}

std::wstring full_path(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return full;
}

// The folder that holds this program, where orvane.exe lies beside it.
std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\'));
}

// Orvane starts in the folder; the launcher does not wait for it.
bool start_orvane(const std::wstring& program, const std::wstring& folder) {
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

int main() {
    const std::wstring argument = folder_argument(GetCommandLineW());
    if (argument.empty()) {
        tell(
            L"Orvane keeps a drive awake while it runs in a folder on that drive.\n\n"
            L"To start it, right-click the drive or a folder on it in Explorer (or the empty space "
            L"inside an open folder) and choose \"Keep this drive awake with Orvane\".",
            MB_ICONINFORMATION);
        return 2;
    }
    const std::wstring folder = full_path(argument);
    const std::wstring here = own_folder();

    const FolderState state = prepare_folder(folder);
    // From here on this process must not hold the folder open as its working
    // directory: while a message box is up, that would keep the drive from being
    // ejected. Orvane gets the folder as its own working directory.
    SetCurrentDirectoryW(here.c_str());
    switch (state) {
    case FolderState::not_a_folder: tell(L"Not a folder: " + folder, MB_ICONWARNING); return 2;
    case FolderState::cannot_open: tell(L"Cannot open the folder: " + folder, MB_ICONWARNING); return 2;
    case FolderState::not_writable:
        tell(L"Orvane can not write to " + folder + L", so it can not keep that drive awake.", MB_ICONWARNING);
        return 2;
    case FolderState::ready:
    case FolderState::settings_written: break;
    }

    // Said before Orvane starts: its window opens centred and in front, where it
    // would hide the message.
    if (state == FolderState::settings_written) {
        tell(L"There was no Orvane.ini in " + folder +
                 L", so one holding 30 was written there: Orvane accesses the drive every 30 seconds. "
                 L"Change the number in Orvane.ini to change the interval.",
             MB_ICONINFORMATION);
    }
    const std::wstring program = here + L"\\orvane.exe";
    if (!start_orvane(program, folder)) {
        tell(L"Orvane could not be started: " + program, MB_ICONERROR);
        return 1;
    }
    return 0;
}
