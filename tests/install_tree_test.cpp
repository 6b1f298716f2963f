// `cmake --install` into a temporary prefix: every file in place, a desktop
// entry that desktop-file-validate accepts, a manual page that renders cleanly.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/install_support.h"

namespace orvane::install_test {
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

TEST_F(InstallTree, DesktopEntryIsValidAndOffersToOpenFolders) {
  ASSERT_TRUE(have_command("desktop-file-validate")) << "desktop-file-utils is missing";
  const fs::path entry = at("share/applications/orvane.desktop");
  const Outcome v = run({"desktop-file-validate", entry.string()});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
  EXPECT_EQ(v.out + v.err, "") << "hints and warnings count too";

  const std::string text = read_text(entry);
  EXPECT_NE(text.find("\nMimeType=inode/directory;\n"), std::string::npos);
  // %f hands over one local path as a single argument, never through a shell.
  EXPECT_NE(text.find("\nExec=orvane-open %f\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=orvane\n"), std::string::npos);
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
  for (const char* needle : {"NAME", "SYNOPSIS", "DESCRIPTION", "SETTINGS FILE", "FILES", "EXIT STATUS",
                             "SCREEN SAVER", "EXAMPLES", "Orvane.ini", "OrvaneF1.txt", "OrvaneF3.txt", "65,538",
                             "SIGTERM", "orvane-open"}) {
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
}  // namespace orvane::install_test
