#include "packaging/windows/launch_folder.h"

#include <windows.h>

#include <string>

namespace orvane::packaging {
namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One file created in the folder and deleted again when its handle closes: what a
// folder on a read-only medium, a share without the right to write or a locked-down
// folder refuses, whatever its attributes say.
bool can_create_files() {
    const std::wstring probe = L".orvane-open-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE file =
        CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

enum class Written { yes, already_there, failed };

// CREATE_NEW, so that a file the user keeps there (or plants there) is never
// overwritten, even by one that appears between a check and the write.
Written write_default_settings() {
    const HANDLE file =
        CreateFileW(L"Orvane.ini", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetFileAttributesW(L"Orvane.ini") != INVALID_FILE_ATTRIBUTES ? Written::already_there : Written::failed;
    }
    static const char settings[] = "30\r\n";
    DWORD done = 0;
    const bool whole = WriteFile(file, settings, sizeof settings - 1, &done, nullptr) && done == sizeof settings - 1;
    if (!CloseHandle(file) || !whole) {
        // A short file would give Orvane an interval of 3 or 0.
        DeleteFileW(L"Orvane.ini");
        return Written::failed;
    }
    return Written::yes;
}

}  // namespace

std::wstring folder_argument(const wchar_t* command_line) {
    const wchar_t* at = command_line;
    // The program's name: quoted, or up to the first blank.
    if (*at == L'"') {
        ++at;
        while (*at != L'\0' && *at != L'"') ++at;
        if (*at == L'"') ++at;
    } else {
        while (*at != L'\0' && !blank(*at)) ++at;
    }
    while (blank(*at)) ++at;

    std::wstring folder;
    if (*at == L'"') {
        ++at;
        while (*at != L'\0' && *at != L'"') folder += *at++;
        if (*at == L'"') ++at;
        while (blank(*at)) ++at;
        if (*at != L'\0') return {};
    } else {
        // Unquoted, from a hand-made shortcut: the rest of the line, spaces and all.
        folder = at;
        while (!folder.empty() && blank(folder.back())) folder.pop_back();
    }
    return folder;
}

FolderState prepare_folder(const std::wstring& folder) {
    if (folder.empty()) return FolderState::not_a_folder;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return FolderState::not_a_folder;
    }
    if (!SetCurrentDirectoryW(folder.c_str())) return FolderState::cannot_open;

    switch (write_default_settings()) {
    case Written::yes: return FolderState::settings_written;
    case Written::failed: return FolderState::not_writable;
    case Written::already_there: break;
    }
    return can_create_files() ? FolderState::ready : FolderState::not_writable;
}

}  // namespace orvane::packaging
