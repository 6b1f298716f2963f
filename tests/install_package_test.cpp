// The Debian package that CPack builds: its fields, its files, and its
// dependencies, which must be those of the built program's libraries.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/install_support.h"

namespace orvane::install_test {
namespace {

// The package names of a Depends field, alternatives included, versions dropped.
std::set<std::string> depended_packages(const std::string& depends) {
  std::set<std::string> names;
  std::string name;
  bool in_name = true;
  for (char c : depends + ",") {
    if (c == ',' || c == '|') {
      if (!name.empty()) names.insert(name);
      name.clear();
      in_name = true;
    } else if (c == ' ' || c == '(' || c == ':') {
      if (!name.empty()) in_name = false;
    } else if (in_name) {
      name += c;
    }
  }
  return names;
}

std::string field(const fs::path& deb, const std::string& name) {
  const Outcome f = run({"dpkg-deb", "--field", deb.string(), name});
  EXPECT_EQ(f.exit_code, 0) << f.err;
  return trimmed(f.out);
}

TEST(DebianPackage, DescribesItselfAndDependsOnTheProgramsLibraries) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "objdump"})
    ASSERT_TRUE(have_command(tool)) << tool << " is missing (dpkg-dev, binutils)";
  TempDir out;
  std::string log;
  const fs::path deb = build_deb(out.path(), log);
  ASSERT_FALSE(deb.empty()) << log;
  EXPECT_EQ(field(deb, "Package"), "orvane");
  EXPECT_EQ(field(deb, "Section"), "utils");
  EXPECT_EQ(field(deb, "Architecture"), trimmed(run({"dpkg", "--print-architecture"}).out));
  EXPECT_NE(field(deb, "Maintainer"), "");
  EXPECT_NE(field(deb, "Description").find("\n"), std::string::npos) << "no long description";

  // Every shared library that the built program needs is a dependency, by the
  // Debian package that holds it.
  const std::string depends = field(deb, "Depends");
  const std::set<std::string> depended = depended_packages(depends);
  const Outcome needed = run({"sh", "-c",
                              "objdump -p \"$0\" | awk '$1 == \"NEEDED\" { print $2 }'",
                              std::string(ORVANE_BUILD_DIR) + "/app/orvane"});
  ASSERT_EQ(needed.exit_code, 0) << needed.err;
  ASSERT_FALSE(lines(needed.out).empty());
  for (const std::string& lib : lines(needed.out)) {
    // dpkg -S may name several packages (other architectures, other paths);
    // one of them must be depended on.
    const Outcome owners = run({"sh", "-c", "dpkg -S \"*/$0\" | cut -d: -f1 | tr ',' '\\n' | tr -d ' '", lib});
    ASSERT_FALSE(lines(owners.out).empty()) << "no package holds " << lib;
    bool found = false;
    for (const std::string& package : lines(owners.out)) found = found || depended.count(package) != 0;
    EXPECT_TRUE(found) << lib << " (from " << trimmed(owners.out) << ") is missing in: " << depends;
  }

  // The files a desktop needs, under /usr.
  const Outcome contents = run({"dpkg-deb", "--contents", deb.string()});
  for (const char* file : {"./usr/bin/orvane", "./usr/bin/orvane-open", "./usr/share/applications/orvane.desktop",
                           "./usr/share/icons/hicolor/32x32/apps/orvane.png", "./usr/share/man/man1/orvane.1.gz"})
    EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;
}

}  // namespace
}  // namespace orvane::install_test
