// What the application needs from the platform, implemented once for Linux
// (app/posix/) and once for Windows (app/win32/): the process's own set-up, the file
// calls of the file layer, the steady clock, and the C runtime's floating-point
// setting and decimal conversion. Application thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Process.

// Run first, before anything is opened. On Linux: standard input, output and error
// that are closed at start are opened on /dev/null, so that no file or connection
// opened later takes their numbers and no message can land in it; SIGPIPE and
// SIGXFSZ are ignored, so that a write to a pipe whose reader has gone, or past the
// file-size limit, fails as a write instead of ending the process mid-rewrite.
void prepare_process();

// The arguments after the program's name: on Linux as they are given, on Windows
// read from the wide command line (split_command_line, app/command_line.h) and
// turned into UTF-8, so that a folder's name keeps every character.
std::vector<std::string> read_arguments(int argc, char** argv);

// Makes folder (UTF-8 on Windows) the working directory. False when it can not be,
// with why in a few words ("no such folder", "not a folder", ...).
bool enter_folder(const std::string& folder, std::string& why);

// Where the manual is, for the usage text: the manual page, or the README beside
// the program on Windows.
std::string_view where_the_manual_is();

// Shows what the command line asked for (the usage, the version) or, with error,
// why it is refused: on standard output, or on standard error. On Windows, where a
// windowed program has neither unless its starter hands one over, in the console
// it was started from, or else in a message box.
void show_command_line_text(std::string_view text, bool error);

// Ends the process at once with exit_code, running no clean-up of the runtime or of
// the libraries: by then the program has given back all that others can see, and a
// thread that could not be waited for may still be inside a library that such a
// clean-up would take away under it. On Windows ExitProcess would first tell every
// library that the process detaches, which can wait for good on a lock that a thread
// it has just ended was holding (under Wine the wineserver then kills the process,
// with no exit code of its own); the process is terminated instead.
[[noreturn]] void end_process_now(int exit_code);

// On (at the start of an access's file work) until off: the close signals
// (SIGTERM, SIGINT, SIGHUP) are blocked for the calling thread, so that they go to
// the program's other threads and count as close requests there. One that arrived
// here could interrupt a read or a write, which a drive that honours interrupts
// (FUSE) fails with EINTR, and the rewrite would be torn.
void shield_from_close_signals(bool on);

// Files: buffered streams on regular files only; the file layer
// (app/file_layer.h) is the only caller.

// Size of every stream's buffer, for reading and writing alike.
inline constexpr int file_stream_buffer = 8192;

// Gives a stream just made on an opened file that buffer; closes the stream and
// returns nullptr where that fails. Both platforms' file calls end with it.
inline std::FILE* with_stream_buffer(std::FILE* stream) {
    if (std::setvbuf(stream, nullptr, _IOFBF, file_stream_buffer) == 0) return stream;
    std::fclose(stream);
    return nullptr;
}

// Which regular files an open takes: any, or only one with no other name (a link
// count of 1), as a keep-awake file must be, so that a hard link planted in the
// folder never has the program read or overwrite a file that lives elsewhere too.
enum class FileLinks { any, sole };

// Opens an existing regular file for reading as a fully buffered stream. A name
// that is missing, unreadable or not a regular file (a FIFO, a device, a directory)
// gives nullptr, as does one with other names where links is sole; opening never
// blocks.
std::FILE* open_regular_for_reading(const char* name, FileLinks links);

// Opens a regular file for writing from its start, creating it where it is absent
// and emptying it where it is present, as a fully buffered stream. A name that is a
// symbolic link, a file with other names (a hard link) or not a regular file is
// never written: it gives nullptr, as does any file that fails to open; opening
// never blocks, and a file is emptied only once the open descriptor is known to be
// a regular file of its own.
std::FILE* open_regular_for_rewrite(const char* name);

// Hands the stream's written data to the drive itself, not only the system's
// cache. The stream must be flushed first. False, with errno set, when the drive
// did not take it.
bool sync_to_drive(std::FILE* stream);

// A failed open, read or write leaves the cause in errno, as the C library's calls
// do: on Windows the system's error is turned into the nearest errno value (a
// write-protected medium EROFS, a full one ENOSPC, a path that leads nowhere
// ENOENT). A name refused for what it is (a link, a file with other names or one
// mounted over it, no regular file) gives EPERM.

// The folder the files are in. Names are opened in the working directory while no
// folder is open, in the folder that open_folder opened until close_folder, and
// nowhere at all after an open_folder that failed, until close_folder. While a
// folder is open, a name that is a mount point of its own (a file mounted over it)
// counts as a file with other names: FileLinks::sole refuses it.

// What tells one folder from another whatever path leads to it: the device and
// the inode number (on Windows, the volume's serial number and the file index).
// On Linux also the folder's birth time in nanoseconds where the file system keeps
// one (0 where not): ext4 soon gives a freed inode number to a new folder, which
// the birth time tells from the one removed. NTFS's file index already holds a
// count of its reuses.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t born = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The working directory's absolute path (UTF-8 on Windows) and its identity. False
// when the working directory can not be found again by its path.
bool read_working_folder(std::string& path, FolderIdentity& identity);

// Makes the root folder of the system's own drive the working directory ("/"; on
// Windows the root of the drive Windows runs from), which no drive taken away can be.
void move_to_system_root();

// Opens the folder that path leads to now, following links, whatever folder it is,
// and tells its identity. False, with errno set, when path leads to no folder.
bool open_folder(const std::string& path, FolderIdentity& identity);

// Whether the open folder (or the working directory) holds an entry of that name,
// of any kind, a dangling link too.
bool name_present(const char* name);

// Closes the folder that open_folder opened, if any.
void close_folder();

// One program per folder: claims the folder of that identity for this process
// for the rest of its life, through a lock that the system drops when the process
// ends however it ends, and that holds nothing on the drive (it lives in the
// user's runtime folder on Linux, as a named mutex on Windows). held_elsewhere when
// another process holds that claim; unknown when no lock can be had here, and the
// program then runs unclaimed.
enum class FolderClaim { claimed, held_elsewhere, unknown };
FolderClaim claim_folder(const FolderIdentity& identity);

// Where the folder of that identity went, asked when its path no longer leads to
// it: renamed, when it stands in its parent folder under another name (path then
// holds its new path); lost, when it is not there but the drive is (the nearest
// folder above it that is there is on its device): moved elsewhere or removed;
// none, when its drive is away. Nothing is held between the accesses that ask.
enum class FolderMove { none, renamed, lost };
FolderMove find_moved_folder(std::string& path, const FolderIdentity& identity);

// Clock.

// Seconds from a fixed origin (the system's boot on Linux), never going back, with
// the clock's full resolution. The origin keeps readings far below 2^31 seconds.
double read_steady_seconds();

// C runtime.

// Sets the calling thread's floating-point arithmetic to extended precision (a
// 64-bit significand for the x87 unit that long double uses) and to rounding to
// nearest, ties to even (for the x87 unit and SSE alike).
void set_extended_precision();

// The decimal conversion of the "C" locale, whatever locale the user has: skips
// leading white space, takes a sign, digits, a decimal point, fraction digits and an
// exponent, and stops at the first byte that does not continue the number. Text that
// does not begin with a number gives 0; a value too large gives an infinity.
double c_locale_decimal(const char* text);

}  // namespace orvane
