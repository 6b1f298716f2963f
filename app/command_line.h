// The command line: what its arguments ask for (a folder to work in, the usage,
// the version) or why they are refused, and the texts that answer them. Pure
// functions of their arguments; application thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct CommandLine {
    enum class Ask { run, help, version, refused };
    Ask ask = Ask::run;
    // run: the folder to work in; empty for the working directory as it is.
    std::string folder;
    // refused: the one line (without its line end) that says why.
    std::string refusal;
};

// Reads the arguments that follow the program's name. No argument runs in the
// working directory; one folder runs there. -h or --help and --version ask for
// those texts (the first of them counts; what follows it is not looked at); "--"
// ends the options, so that a folder whose name begins with "-" can be given.
// An unknown option or a second folder is refused. Whether the folder exists is
// learnt only when the program goes there.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// The usage, several lines each with its line end; manual says where the manual is.
std::string usage_text(std::string_view manual);
// "orvane <version>" and a line end.
std::string version_text();

// A Windows command line cut into its arguments, the program's name first. Blanks
// (space, tab) outside double quotes separate arguments; a double quote begins or
// ends a quoted stretch and is not kept. A backslash is always a character of its
// own: no Windows path holds a quote, so `"E:\"` is E:\ and not E:" as the C
// runtime's rules would have it. "" is an empty argument.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace orvane
