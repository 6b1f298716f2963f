// The application's file layer: opens and closes the buffered streams of the
// settings file and the keep-awake files, keeps track of those open, and registers
// the exit clean-up that closes any still open; and holds the drive's folder only
// for the length of an access. Application thread only.
#pragma once

#include "app/platform.h"

#include <cstdio>
#include <string_view>

namespace orvane {

// Each returns the open stream, or nullptr when the file fails to open (see
// app/platform.h for what counts). The first call of either registers
// close_all_open_files as an exit clean-up, whether or not the file opens.
std::FILE* open_for_reading(std::string_view name, FileLinks links = FileLinks::any);
std::FILE* open_for_rewrite(std::string_view name);

// Flushes and closes a stream that open_for_reading or open_for_rewrite gave. A
// stream opened for rewriting is handed to the drive before it is closed (unless
// durable rewrites are off). True when all of that went well; false, with the
// first failure's cause in errno, when not. nullptr is ignored (false).
bool close_file(std::FILE* stream);

// Flushes and closes every stream still open. The exit clean-up of the file layer.
void close_all_open_files();

// Called once the settings file is read: remembers the working directory as the
// drive's folder and moves the working directory off the drive, so that between
// accesses nothing of the program keeps the drive busy and it can be ejected. A
// working directory that can not be found again by its path stays as it is.
void let_go_of_drive_folder();

// Claims the drive's folder for this program (see claim_folder in app/platform.h).
// False only when another program holds the claim; a folder that could not be let
// go of, or a claim that can not be had here, lets the program run unclaimed.
bool claim_drive_folder();

// Opens the folder at the drive's path for one access, whatever folder is there
// now, and tells its identity; false when the path leads to no folder (the drive
// unmounted), and then no file opens until close_drive_folder. Which folder it is
// is drive_folder.h's to tell. Before let_go_of_drive_folder, the working
// directory serves: true, with the identity remembered (none).
bool open_drive_folder(FolderIdentity& found);
void close_drive_folder();

// On by default and in the program. Off lets the benchmark measure what handing
// each rewrite to the drive costs.
void set_durable_rewrites(bool on);

}  // namespace orvane
