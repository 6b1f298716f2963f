// A folder's identity on Windows: the volume's serial number and the file index,
// read through a handle opened for the folder's attributes only.
#pragma once

#include "app/platform.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace orvane {

// A folder opened for its attributes only. Backup semantics are what let
// CreateFileW open a folder at all.
inline HANDLE open_directory(const std::wstring& path, DWORD share) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

inline bool identify_folder(HANDLE folder, FolderIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    identity = {.device = information.dwVolumeSerialNumber,
                .number = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return true;
}

// The identity of the folder at path, opened and closed again, shared with
// everything so that nobody else's use of it is hindered.
inline bool identify_folder_at(const std::wstring& path, FolderIdentity& identity) {
    const HANDLE folder = open_directory(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool known = identify_folder(folder, identity);
    CloseHandle(folder);
    return known;
}

}  // namespace orvane
