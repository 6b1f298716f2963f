#include "app/command_line.h"

namespace orvane {

namespace {

CommandLine refused(std::string line) {
    CommandLine asked;
    asked.ask = CommandLine::Ask::refused;
    asked.refusal = std::move(line);
    return asked;
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& arguments) {
    CommandLine asked;
    bool have_folder = false;
    bool options_over = false;
    for (const std::string& argument : arguments) {
        // "-" alone is a name, as the shell's tools take it.
        if (!options_over && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--") {
                options_over = true;
                continue;
            }
            if (argument == "-h" || argument == "--help") {
                asked.ask = CommandLine::Ask::help;
                return asked;
            }
            if (argument == "--version") {
                asked.ask = CommandLine::Ask::version;
                return asked;
            }
            return refused("orvane: unknown option " + argument + " (orvane --help tells what it takes)");
        }
        if (have_folder) {
            return refused("orvane: one folder at a time, not both " + asked.folder + " and " + argument);
        }
        asked.folder = argument;
        have_folder = true;
    }
    // An empty name leads nowhere; it is refused where the folder is entered.
    if (have_folder && asked.folder.empty()) return refused("orvane: an empty folder name leads nowhere");
    return asked;
}

std::string usage_text(std::string_view manual) {
    std::string text =
        "Usage: orvane [FOLDER]\n"
        "Keeps the drive of FOLDER (without one, of the working directory) from going\n"
        "idle: at a fixed interval it reads one of OrvaneF1.txt, OrvaneF2.txt and\n"
        "OrvaneF3.txt there and rewrites it with 65,536 random letters. A small window\n"
        "shows how many times the drive has been accessed.\n"
        "\n"
        "The interval, in whole seconds, is the first field of Orvane.ini in that\n"
        "folder, read at start. Without it, or with 0 there, the files are rewritten\n"
        "many times a second: write the seconds first (echo 30 > Orvane.ini).\n"
        "\n"
        "Any key in the window, its close button, Ctrl+C or a termination signal\n"
        "(SIGTERM, SIGINT, SIGHUP) ends it.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "The manual: ";
    text += manual;
    text += '\n';
    return text;
}

std::string version_text() { return std::string("orvane ") + ORVANE_VERSION + "\n"; }

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    std::string argument;
    bool in_argument = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) arguments.push_back(std::move(argument));
            argument.clear();
            in_argument = false;
        } else {
            argument += c;
            in_argument = true;
        }
    }
    if (in_argument) arguments.push_back(std::move(argument));
    return arguments;
}

}  // namespace orvane
