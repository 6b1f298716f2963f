// What orvane-open.exe does before it starts orvane.exe: Explorer's "Keep this
// drive awake with Orvane" hands it a folder, and Orvane, which takes no
// arguments, works on its working directory, so the folder must become that
// directory and be one Orvane can work in.
#pragma once

#include <string>

namespace orvane::packaging {

// The folder of a command line such as `"C:\...\orvane-open.exe" "E:\"`: all of it
// after the program's name, without the quotes around it. Quotes can not be part of
// a Windows path, so the first quote after the opening one ends the folder; the
// usual argument rules would read the backslash of "E:\" as escaping that quote.
// Empty when there is no folder, or when more than one argument follows.
std::wstring folder_argument(const wchar_t* command_line);

enum class FolderState {
    ready,             // a folder Orvane can write to, with its own Orvane.ini
    settings_written,  // the same, and an Orvane.ini holding 30 was written there
    not_a_folder,
    cannot_open,  // a folder that can not be made the working directory
    not_writable,
};

// Makes folder (full or relative) the working directory and checks that Orvane can
// write there; writes an Orvane.ini holding 30 when the folder has none. An
// Orvane.ini that is there, whatever it holds, is left alone.
FolderState prepare_folder(const std::wstring& folder);

}  // namespace orvane::packaging
