// The command line read into what it asks for, and a Windows command line cut into
// its arguments: tables of the forms a user or a desktop may write.
#include <gtest/gtest.h>

#include "app/command_line.h"

#include <string>
#include <vector>

using namespace orvane;

namespace {

using Ask = CommandLine::Ask;

TEST(CommandLine, ReadsAFolderOrAQuestionAndRefusesTheRest) {
    // Columns: the arguments, what they ask, the folder, a word the refusal holds.
    const struct {
        std::vector<std::string> arguments;
        Ask ask;
        const char* folder;
        const char* refusal_holds;
    } cases[] = {
        {{}, Ask::run, "", ""},
        {{"/media/me/My Disk"}, Ask::run, "/media/me/My Disk", ""},
        {{"relative"}, Ask::run, "relative", ""},
        {{"-"}, Ask::run, "-", ""},
        {{"--", "-n"}, Ask::run, "-n", ""},
        {{"--", "--help"}, Ask::run, "--help", ""},
        {{"--help"}, Ask::help, "", ""},
        {{"-h"}, Ask::help, "", ""},
        {{"--version"}, Ask::version, "", ""},
        {{"/media/x", "--help"}, Ask::help, "", ""},
        {{"--version", "--bogus"}, Ask::version, "", ""},
        {{"--bogus"}, Ask::refused, "", "--bogus"},
        {{"-x", "--help"}, Ask::refused, "", "-x"},
        {{"--help=1"}, Ask::refused, "", "--help=1"},
        {{"/a", "/b"}, Ask::refused, "", "/b"},
        {{"--", "/a", "/b"}, Ask::refused, "", "/a"},
        {{""}, Ask::refused, "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine asked = read_command_line(c.arguments);
        EXPECT_EQ(asked.ask, c.ask);
        if (c.ask == Ask::run) {
            EXPECT_EQ(asked.folder, c.folder);
        }
        if (c.ask == Ask::refused) {
            EXPECT_EQ(asked.refusal.rfind("orvane: ", 0), 0U) << asked.refusal;
            EXPECT_NE(asked.refusal.find(c.refusal_holds), std::string::npos) << asked.refusal;
            EXPECT_EQ(asked.refusal.find('\n'), std::string::npos) << "one line: " << asked.refusal;
        }
    }
}

TEST(CommandLine, UsageSaysWhatItDoesWhereTheSettingsAreHowToEndItAndWhereTheManualIs) {
    const std::string usage = usage_text("man orvane");
    for (const char* part :
         {"Usage: orvane [FOLDER]", "Orvane.ini", "OrvaneF1.txt", "Ctrl+C", "--version", "The manual: man orvane\n"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(version_text(), std::string("orvane ") + ORVANE_VERSION + "\n");
}

TEST(CommandLine, WindowsCommandLineCutAtBlanksOutsideQuotes) {
    // Columns: the command line, its arguments, the program's name first.
    const struct {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"orvane.exe", {"orvane.exe"}},
        {R"("C:\Program Files\Orvane\orvane.exe" "D:\Ein Ordner")",
         {R"(C:\Program Files\Orvane\orvane.exe)", R"(D:\Ein Ordner)"}},
        // A drive's root: the backslash before the closing quote is the path's own.
        {R"(orvane.exe "E:\")", {"orvane.exe", R"(E:\)"}},
        {"orvane.exe   E:\\  --help\t", {"orvane.exe", "E:\\", "--help"}},
        {R"(orvane.exe "")", {"orvane.exe", ""}},
        {R"(orvane.exe D:\a" b"\c)", {"orvane.exe", R"(D:\a b\c)"}},
        {R"(orvane.exe "D:\open)", {"orvane.exe", R"(D:\open)"}},
        {"orvane.exe \xC3\x84rger", {"orvane.exe", "\xC3\x84rger"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_command_line(c.line), c.arguments) << c.line;
    }
}

}  // namespace
