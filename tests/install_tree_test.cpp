// `cmake --install` into a temporary prefix: every file in place, a desktop
// entry that desktop-file-validate accepts and that claims no folders, the
// file managers' folder actions, the copyright file and the AppStream
// metainfo, a manual page that renders cleanly.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"

#include <memory>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

class InstallTree : public testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<InstalledTree>(); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override { ASSERT_TRUE(tree_->ok()) << tree_->log(); }
    static fs::path at(const std::string& relative) { return tree_->prefix() / relative; }
    static inline std::unique_ptr<InstalledTree> tree_;
};

TEST_F(InstallTree, PutsEveryFileInPlace) {
    // Columns: path under the prefix, whether it must be executable.
    const struct {
        const char* path;
        bool executable;
    } expected[] = {
        {"bin/orvane", true},
        {"bin/orvane-open", true},
        {"share/applications/orvane.desktop", false},
        {"share/icons/hicolor/32x32/apps/orvane.png", false},
        {"share/icons/hicolor/64x64/apps/orvane.png", false},
        {"share/icons/hicolor/128x128/apps/orvane.png", false},
        {"share/man/man1/orvane.1.gz", false},
        {"share/man/man1/orvane-open.1.gz", false},
        {"share/doc/orvane/changelog.gz", false},
        {"share/doc/orvane/copyright", false},
        {"share/metainfo/invalid.orvane.orvane.metainfo.xml", false},
        {"share/lintian/overrides/orvane", false},
        {"share/Thunar/sendto/orvane.desktop", false},
        {"share/kio/servicemenus/orvane.desktop", false},
        {"share/nemo/actions/orvane.nemo_action", false},
        {"share/file-manager/actions/orvane.desktop", false},
        {"share/orvane/Keep this drive awake with Orvane", true},
        {"share/orvane/Keep this drive awake whenever it is plugged in", true},
        {"share/Thunar/sendto/orvane-at-mount.desktop", false},
        {"share/nemo/actions/orvane-at-mount.nemo_action", false},
        {"share/file-manager/actions/orvane-at-mount.desktop", false},
        {"lib/systemd/user/orvane@.service", false},
    };
    for (const auto& file : expected) {
        SCOPED_TRACE(file.path);
        const fs::path p = at(file.path);
        ASSERT_TRUE(fs::is_regular_file(p));
        EXPECT_GT(fs::file_size(p), 0U);
        const auto perms = fs::status(p).permissions();
        EXPECT_EQ((perms & fs::perms::others_exec) != fs::perms::none, file.executable);
        EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
    }
}

// The value of `key` in `[group]` of a desktop-entry style key file, or
// nullopt. Comments and blank lines are skipped; nothing is unescaped.
std::optional<std::string> key_value(const std::string& text, const std::string& group, const std::string& key) {
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
        } else if (current == group && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

TEST_F(InstallTree, DesktopEntryIsValidAndClaimsNoFolders) {
    ASSERT_TRUE(have_command("desktop-file-validate")) << "desktop-file-utils is missing";
    const fs::path entry = at("share/applications/orvane.desktop");
    const Outcome v = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "") << "hints and warnings count too";

    // Any MimeType would put Orvane in the MIME cache as a handler: with a
    // folder type it becomes the default for opening every folder.
    const std::string text = read_file(entry);
    EXPECT_EQ(key_value(text, "Desktop Entry", "MimeType"), std::nullopt);
    // %f hands over one local path as a single argument, never through a shell.
    EXPECT_EQ(key_value(text, "Desktop Entry", "Exec"), "orvane-open %f");
    EXPECT_EQ(key_value(text, "Desktop Entry", "Icon"), "orvane");
}

// Each file manager's two actions run the launcher on one folder, and only on
// folders, the second with --at-mount. The Exec codes are the ones that file
// manager passes safely: a path as one argument (GIO, KIO and FileManager-Actions
// quote it themselves), or for Nemo, which splits a plain command line, a URI in
// double quotes.
TEST_F(InstallTree, FolderActionsRunTheLauncherOnOneFolder) {
    // Columns: the file, the group with the menu label, the group with the
    // command, the menu label, the command, further keys of the command's group.
    const char* now = "Keep this drive awake with Orvane";
    const char* at_mount = "Keep this drive awake whenever it is plugged in";
    const struct {
        const char* file;
        const char* label_group;
        const char* group;
        const char* name;
        const char* exec;
        std::vector<std::pair<const char*, const char*>> also;
    } actions[] = {
        {"share/Thunar/sendto/orvane.desktop",
         "Desktop Entry",
         "Desktop Entry",
         now,
         "orvane-open %f",
         {{"Type", "Application"}, {"MimeType", "inode/directory;"}}},
        {"share/Thunar/sendto/orvane-at-mount.desktop",
         "Desktop Entry",
         "Desktop Entry",
         at_mount,
         "orvane-open --at-mount %f",
         {{"Type", "Application"}, {"MimeType", "inode/directory;"}}},
        {"share/kio/servicemenus/orvane.desktop",
         "Desktop Action keepAwake",
         "Desktop Action keepAwake",
         now,
         "orvane-open %f",
         {}},
        {"share/kio/servicemenus/orvane.desktop",
         "Desktop Action keepAwakeAtMount",
         "Desktop Action keepAwakeAtMount",
         at_mount,
         "orvane-open --at-mount %f",
         {}},
        {"share/nemo/actions/orvane.nemo_action",
         "Nemo Action",
         "Nemo Action",
         now,
         "orvane-open %U",
         {{"Quote", "double"}, {"Selection", "s"}, {"Extensions", "dir;"}}},
        {"share/nemo/actions/orvane-at-mount.nemo_action",
         "Nemo Action",
         "Nemo Action",
         at_mount,
         "orvane-open --at-mount %U",
         {{"Quote", "double"}, {"Selection", "s"}, {"Extensions", "dir;"}}},
        {"share/file-manager/actions/orvane.desktop",
         "Desktop Entry",
         "X-Action-Profile one-folder",
         now,
         "orvane-open %f",
         {{"MimeTypes", "inode/directory;"}, {"SelectionCount", "=1"}}},
        {"share/file-manager/actions/orvane-at-mount.desktop",
         "Desktop Entry",
         "X-Action-Profile one-folder",
         at_mount,
         "orvane-open --at-mount %f",
         {{"MimeTypes", "inode/directory;"}, {"SelectionCount", "=1"}}},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.file);
        const std::string text = read_file(at(action.file));
        EXPECT_EQ(key_value(text, action.label_group, "Name"), action.name);
        EXPECT_EQ(key_value(text, action.group, "Exec"), action.exec);
        for (const auto& [key, value] : action.also) EXPECT_EQ(key_value(text, action.group, key), value) << key;
    }
    // Dolphin's menu entry and its folder type sit in the main group.
    const std::string kio = read_file(at("share/kio/servicemenus/orvane.desktop"));
    EXPECT_EQ(key_value(kio, "Desktop Entry", "MimeType"), "inode/directory;");
    EXPECT_EQ(key_value(kio, "Desktop Entry", "Actions"), "keepAwake;keepAwakeAtMount;");
    EXPECT_EQ(key_value(kio, "Desktop Entry", "X-KDE-RequiredNumberOfUrls"), "1");

    // Thunar's entry is a desktop entry of its own, in a folder no MIME cache reads.
    ASSERT_TRUE(have_command("desktop-file-validate")) << "desktop-file-utils is missing";
    for (const char* entry : {"share/Thunar/sendto/orvane.desktop", "share/Thunar/sendto/orvane-at-mount.desktop"}) {
        const Outcome v = run({"desktop-file-validate", at(entry).string()});
        EXPECT_EQ(v.exit_code, 0) << entry << v.out << v.err;
        EXPECT_EQ(v.out + v.err, "") << entry;
    }
}

// Debian's machine-readable format, with the licence of LICENSE word for word.
TEST_F(InstallTree, CopyrightFileCarriesTheLicence) {
    const std::string copyright = read_file(at("share/doc/orvane/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0U);
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The Orvane developers\nLicense: Expat\n"), std::string::npos)
        << copyright;

    const std::string license = read_file(fs::path(ORVANE_SOURCE_DIR) / "LICENSE");
    ASSERT_EQ(license.rfind("MIT License\n\nCopyright (c) The Orvane developers\n", 0), 0U);
    const std::string paragraph = "\nLicense: Expat\n ";
    const auto body = copyright.rfind(paragraph);
    ASSERT_NE(body, std::string::npos);
    std::string unfolded;  // the paragraph as plain text: one space off each line, "." for a blank line
    for (const std::string& line : lines(copyright.substr(body + paragraph.size() - 1)))
        unfolded += (line == " ." ? "" : line.substr(1)) + "\n";
    EXPECT_EQ(unfolded, license.substr(license.find("Permission is hereby granted")));
}

TEST_F(InstallTree, MetainfoIsValidAndNamesTheDesktopEntry) {
    ASSERT_TRUE(have_command("appstreamcli")) << "appstream is missing";
    const fs::path metainfo = at("share/metainfo/invalid.orvane.orvane.metainfo.xml");
    const Outcome v = run({"appstreamcli", "validate", "--pedantic", "--no-net", metainfo.string()});
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
    for (const std::string& line : lines(v.out))
        EXPECT_TRUE(line.rfind("E:", 0) != 0 && line.rfind("W:", 0) != 0) << line;

    // Software centres find the program through the entry this names.
    const std::string text = read_file(metainfo);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">orvane.desktop</launchable>"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(at("share/applications/orvane.desktop")));
}

TEST_F(InstallTree, ManualPageRendersWithItsSections) {
    ASSERT_TRUE(have_command("man")) << "man-db is missing";
    const Outcome m = run({"man", "--warnings", "-l", "-Tutf8", at("share/man/man1/orvane.1.gz").string()},
                          {{"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}});
    ASSERT_EQ(m.exit_code, 0) << m.err;
    EXPECT_EQ(m.err, "") << "groff warned about the page";
    // man may embolden with overstrikes: compare the plain letters.
    std::string plain;
    for (std::size_t i = 0; i < m.out.size(); ++i) {
        if (i + 1 < m.out.size() && m.out[i + 1] == '\b') {
            ++i;
            continue;
        }
        plain += m.out[i];
    }
    for (const char* needle :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "SETTINGS FILE", "FILES", "EXIT STATUS", "SCREEN SAVER", "EXAMPLES",
          "Orvane.ini", "OrvaneF1.txt", "OrvaneF3.txt", "65,538", "SIGTERM", "orvane-open", "FILE MANAGERS", "file://",
          "/usr/share/nemo/actions/orvane.nemo_action", "Orvane.ini created: an access every 30 seconds"}) {
        EXPECT_NE(plain.find(needle), std::string::npos) << needle;
    }
}

TEST_F(InstallTree, ManualPageNamesBothCommandsForApropos) {
    ASSERT_TRUE(have_command("lexgrog")) << "man-db is missing";
    const Outcome l = run({"lexgrog", at("share/man/man1/orvane.1.gz").string()});
    ASSERT_EQ(l.exit_code, 0) << l.out << l.err;
    EXPECT_NE(l.out.find("\"orvane - "), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\"orvane-open - "), std::string::npos) << l.out;
}

}  // namespace
