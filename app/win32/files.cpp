// Buffered streams on regular files, on Windows. A file is opened with CreateFileW
// and checked through its handle before it becomes a C stream, so that what is read
// or written is known to be a file on a disk, and a rewrite never goes through a
// link to somewhere else.
#include "app/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace orvane {

namespace {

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

// A file on a disk, neither a directory nor a reparse point (a symbolic link, a
// junction, a mount point). Pipes and devices (CON, NUL, COM1) are of other types.
bool is_regular_file(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    constexpr DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (information.dwFileAttributes & not_regular) == 0;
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
    if (std::setvbuf(stream, nullptr, _IOFBF, file_stream_buffer) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

// Binary, not text: the runtime's text mode would end the file at the first byte 26
// (Ctrl+Z), where Linux reads on; line ends need no translation, since the field
// rules take a carriage return and a line feed alike.
std::FILE* open_regular_for_reading(const char* name) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) return nullptr;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (!is_regular_file(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return stream_on_handle(file, _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* open_regular_for_rewrite(const char* name) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) return nullptr;
    // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before the check. With
    // FILE_FLAG_OPEN_REPARSE_POINT a link is opened as itself, never its target, and
    // the check then refuses it.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (!is_regular_file(file) || !SetEndOfFile(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return stream_on_handle(file, _O_WRONLY | _O_BINARY, "wb");
}

void sync_to_drive(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle != -1) FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
}

}  // namespace orvane
