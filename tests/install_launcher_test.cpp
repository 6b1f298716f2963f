// The installed launcher orvane-open, with a stand-in program that records
// where and how it was started: folder names that a shell would misread must
// arrive intact, and without a usable folder nothing may start.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/support/install_support.h"

namespace orvane::install_test {
namespace {

class Launcher : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = std::make_unique<InstalledTree>();
    if (!tree_->ok()) return;
    const fs::path program = tree_->prefix() / "bin/orvane";
    fs::remove(program);
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$(pwd -P)\" > \"$ORVANE_STUB_LOG\"\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  static void TearDownTestSuite() { tree_.reset(); }
  void SetUp() override { ASSERT_TRUE(tree_->ok()) << tree_->log(); }

  Outcome launch(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& launcher = {}) {
    std::vector<std::string> argv{(launcher.empty() ? tree_->prefix() / "bin/orvane-open" : launcher).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv,
               {{"PATH", "/usr/bin:/bin"},
                {"ORVANE_STUB_LOG", log_.string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                {"CDPATH", base_.path().string()}},
               cwd, std::chrono::seconds(10));
  }
  // "<argument count>\n<working directory>" as the stand-in wrote it, or "".
  std::string stub_record() {
    std::string r = read_text(log_);
    fs::remove(log_);
    return r;
  }

  static inline std::unique_ptr<InstalledTree> tree_;
  TempDir base_;
  TempDir log_dir_;
  fs::path log_ = log_dir_.path() / "stub.log";
};

TEST_F(Launcher, StartsTheProgramInTheFolderItIsGiven) {
  const char* names[] = {
      "drive",         "with space",     "it's",           "say \"hi\"",    "$HOME",
      "$(touch PWNED)", "`touch PWNED`", "semi;touch PWNED", "-",           "-n",
      "--help",        "*",              "new\nline",      "tab\there",      "ends with space ",
  };
  for (const char* name : names) {
    SCOPED_TRACE(std::string("folder [") + name + "]");
    const fs::path folder = base_.path() / name;
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string expected = "0\n" + fs::canonical(folder).string();

    const Outcome absolute = launch({folder.string()}, log_dir_.path());
    EXPECT_EQ(absolute.exit_code, 0) << absolute.err;
    EXPECT_EQ(stub_record(), expected);

    const Outcome relative = launch({name}, base_.path());
    EXPECT_EQ(relative.exit_code, 0) << relative.err;
    EXPECT_EQ(stub_record(), expected);
  }
  for (const auto& entry : fs::recursive_directory_iterator(base_.path()))
    EXPECT_NE(entry.path().filename(), "PWNED") << "a folder name was run as a command";
  EXPECT_FALSE(fs::exists(log_dir_.path() / "PWNED"));
}

TEST_F(Launcher, FindsTheProgramWhenStartedThroughALink) {
  const fs::path link = base_.path() / "orvane-open";
  fs::create_symlink(tree_->prefix() / "bin/orvane-open", link);
  const Outcome o = launch({base_.path().string()}, base_.path(), link);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(stub_record(), "0\n" + fs::canonical(base_.path()).string());
}

TEST_F(Launcher, StartsNothingWithoutAUsableFolder) {
  std::ofstream(base_.path() / "a-file") << "x";
  fs::create_directory(base_.path() / "folder");
  // Each row: the launcher's arguments.
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"missing"}, {"a-file"}, {"folder", "folder"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome o = launch(args, base_.path());
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err.rfind("orvane: ", 0), 0U) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(stub_record(), "") << "the program was started";
  }
}

}  // namespace
}  // namespace orvane::install_test
