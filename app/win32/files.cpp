// Buffered streams on regular files, on Windows. A file is opened with CreateFileW
// and checked through its handle before it becomes a C stream, so that what is read
// or written is known to be a file on a disk, and a rewrite never goes through a
// link to somewhere else. The folder of an access is opened by its path and known
// by its volume and file index.
#include "app/platform.h"
#include "app/win32/folder_identity.h"
#include "app/win32/wide_text.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <utility>

namespace orvane {

namespace {

// While an access has the folder open: its handle, and its path with a separator
// at the end, to which names are joined. After an open that found the folder gone,
// nothing is opened until the folder is closed.
HANDLE folder_handle = INVALID_HANDLE_VALUE;
std::wstring folder_prefix;
bool folder_missing = false;

// The names are the program's own ASCII ones; any other byte is read in the
// system's code page, as the byte-string functions of the system would.
std::wstring wide_name(const char* name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length) != length) return {};
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The name as opened: joined to the open folder's path, or alone (the working
// directory's); empty when nothing may be opened.
std::wstring path_of(const char* name) {
    if (folder_missing) return {};
    const std::wstring wide = wide_name(name);
    return wide.empty() ? wide : folder_prefix + wide;
}

// The errno value nearest to the system's last error, for the file layer's callers.
int errno_of_last_error() {
    switch (GetLastError()) {
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    default: return EACCES;
    }
}

// Closes file and returns nullptr, with errno set to the error given.
std::FILE* give_up(HANDLE file, int error) {
    CloseHandle(file);
    errno = error;
    return nullptr;
}

// A file on a disk, neither a directory nor a reparse point (a symbolic link, a
// junction, a mount point), and for FileLinks::sole one with no other name (no hard
// link). Pipes and devices (CON, NUL, COM1) are of other types.
bool is_regular_file(HANDLE file, FileLinks links) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    constexpr DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (information.dwFileAttributes & not_regular) == 0 &&
           (links == FileLinks::any || information.nNumberOfLinks == 1);
}

// Hands the handle to the C runtime as a fully buffered stream. Closes the handle
// on any failure.
std::FILE* stream_on_handle(HANDLE file, int flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        _close(fd);
        return nullptr;
    }
    return with_stream_buffer(stream);
}

}  // namespace

// Binary, not text: the runtime's text mode would end the file at the first byte 26
// (Ctrl+Z), where Linux reads on; line ends need no translation, since the field
// rules take a carriage return and a line feed alike.
std::FILE* open_regular_for_reading(const char* name, FileLinks links) {
    const std::wstring wide = path_of(name);
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return nullptr;
    }
    if (!is_regular_file(file, links)) return give_up(file, EPERM);
    return stream_on_handle(file, _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* open_regular_for_rewrite(const char* name) {
    const std::wstring wide = path_of(name);
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before the check. With
    // FILE_FLAG_OPEN_REPARSE_POINT a link is opened as itself, never its target, and
    // the check then refuses it.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return nullptr;
    }
    if (!is_regular_file(file, FileLinks::sole)) return give_up(file, EPERM);
    if (!SetEndOfFile(file)) return give_up(file, errno_of_last_error());
    return stream_on_handle(file, _O_WRONLY | _O_BINARY, "wb");
}

bool sync_to_drive(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return false;
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return true;
    errno = errno_of_last_error();
    return false;
}

bool read_working_folder(std::string& path, FolderIdentity& identity) {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return false;
    std::wstring here(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, here.data());
    if (length == 0 || length >= size) return false;
    here.resize(length);
    FolderIdentity found;
    if (!identify_folder_at(here, found)) return false;
    // A name that UTF-8 can not hold (a lone surrogate) is refused, not mangled.
    std::string text = utf8_from_wide(here, true);
    if (text.empty()) return false;
    path = std::move(text);
    identity = found;
    return true;
}

void move_to_system_root() {
    // The system's Windows folder names the drive it runs from, "C:\Windows" as a
    // rule; anything but a drive letter leaves the working directory where it is.
    wchar_t windows[MAX_PATH + 1];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (length < 2 || length > MAX_PATH || windows[1] != L':') return;
    const wchar_t root[] = {windows[0], L':', L'\\', L'\0'};
    SetCurrentDirectoryW(root);
}

bool open_folder(const std::string& path, FolderIdentity& identity) {
    close_folder();
    const std::wstring wide = wide_from_utf8(path);
    // Not shared for deleting: while the access has it open, the folder can be
    // neither renamed nor removed, so the names joined to its path stay inside it.
    const HANDLE folder =
        wide.empty() ? INVALID_HANDLE_VALUE : open_directory(wide, FILE_SHARE_READ | FILE_SHARE_WRITE);
    errno = folder == INVALID_HANDLE_VALUE ? errno_of_last_error() : ENOTDIR;
    FolderIdentity found;
    if (folder != INVALID_HANDLE_VALUE && identify_folder(folder, found)) {
        identity = found;
        folder_handle = folder;
        folder_prefix = wide;
        if (folder_prefix.back() != L'\\') folder_prefix.push_back(L'\\');
        return true;
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    folder_missing = true;
    return false;
}

bool name_present(const char* name) {
    const std::wstring wide = path_of(name);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void close_folder() {
    if (folder_handle != INVALID_HANDLE_VALUE) CloseHandle(folder_handle);
    folder_handle = INVALID_HANDLE_VALUE;
    folder_prefix.clear();
    folder_missing = false;
}

}  // namespace orvane
