// The Debian package that CPack builds: its fields, its files, and its
// dependencies, which must be those of the built program's libraries; what
// lintian says about it; and its program, hardened and stripped as Debian's
// own packages are.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tree.h"
#include "tests/support/temp_folder.h"

#include <memory>
#include <set>

using namespace orvane;
using namespace orvane::test;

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

// One package for the whole suite: CPack installs and packs the whole build.
class DebianPackage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = std::make_unique<TempFolder>();
        deb_ = build_deb(out_->path(), log_);
    }
    static void TearDownTestSuite() { out_.reset(); }
    void SetUp() override {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "objdump"})
            ASSERT_TRUE(have_command(tool)) << tool << " is missing (dpkg-dev, binutils)";
        ASSERT_FALSE(deb_.empty()) << log_;
    }
    static inline std::unique_ptr<TempFolder> out_;
    static inline fs::path deb_;
    static inline std::string log_;
};

TEST_F(DebianPackage, DescribesItselfAndDependsOnTheProgramsLibraries) {
    const fs::path& deb = deb_;
    EXPECT_EQ(field(deb, "Package"), "orvane");
    EXPECT_EQ(field(deb, "Section"), "utils");
    EXPECT_EQ(field(deb, "Architecture"), trimmed(run({"dpkg", "--print-architecture"}).out));
    EXPECT_NE(field(deb, "Maintainer"), "");
    EXPECT_NE(field(deb, "Description").find("\n"), std::string::npos) << "no long description";

    // Every shared library that the built program needs is a dependency, by the
    // Debian package that holds it.
    const std::string depends = field(deb, "Depends");
    const std::set<std::string> depended = depended_packages(depends);
    const Outcome needed = run({"sh", "-c", "objdump -p \"$0\" | awk '$1 == \"NEEDED\" { print $2 }'",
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
    for (const char* file :
         {"./usr/bin/orvane", "./usr/bin/orvane-open", "./usr/share/applications/orvane.desktop",
          "./usr/share/icons/hicolor/32x32/apps/orvane.png", "./usr/share/man/man1/orvane.1.gz",
          "./usr/share/doc/orvane/copyright", "./usr/share/metainfo/invalid.orvane.orvane.metainfo.xml",
          "./usr/lib/systemd/user/orvane@.service"})
        EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;

    // The user unit runs the packaged program.
    TempFolder unpacked;
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), unpacked.path().string()}).exit_code, 0);
    const std::string unit = read_file(unpacked.path() / "usr/lib/systemd/user/orvane@.service");
    EXPECT_NE(unit.find("\nExecStart=:/usr/bin/orvane %f\n"), std::string::npos) << unit;
}

// No error, warning, info or pedantic tag; the overrides file says why for
// the one tag that is overridden.
TEST_F(DebianPackage, LintianFindsNothing) {
    if (!ORVANE_HARDENED_BUILD) GTEST_SKIP() << "the package is checked from a build with ORVANE_HARDENING on";
    ASSERT_TRUE(have_command("lintian")) << "lintian is missing";
    const Outcome l = run({"lintian", "-i", "-I", "--pedantic", deb_.string()}, {}, {}, std::chrono::minutes(3));
    EXPECT_EQ(l.exit_code, 0) << l.out << l.err;
    std::string tags;
    for (const std::string& line : lines(l.out))
        if (line.size() > 1 && line[1] == ':' && line[0] != 'N') tags += line + "\n";
    EXPECT_EQ(tags, "") << l.out;
}

// What lintian's hardening tags look for, read from the packaged program
// itself: a position-independent program, its relocations read-only and
// bound at start, the stack protector, and no .comment section.
TEST_F(DebianPackage, ItsProgramIsHardenedAndStripped) {
    if (!ORVANE_HARDENED_BUILD) GTEST_SKIP() << "the package is checked from a build with ORVANE_HARDENING on";
    ASSERT_TRUE(have_command("readelf")) << "binutils is missing";
    TempFolder unpacked;
    ASSERT_EQ(run({"dpkg-deb", "-x", deb_.string(), unpacked.path().string()}).exit_code, 0);
    const std::string program = (unpacked.path() / "usr/bin/orvane").string();

    const std::string header = run({"readelf", "-h", program}).out;
    EXPECT_NE(header.find("DYN (Position-Independent Executable file)"), std::string::npos) << header;
    const std::string dynamic = run({"readelf", "-d", program}).out;
    EXPECT_NE(dynamic.find("(FLAGS)              BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Flags: NOW PIE"), std::string::npos) << dynamic;
    EXPECT_NE(run({"readelf", "-l", program}).out.find("GNU_RELRO"), std::string::npos);
    EXPECT_NE(run({"readelf", "--dyn-syms", "-W", program}).out.find(" __stack_chk_fail"), std::string::npos)
        << "no stack protector";
    const std::string sections = run({"readelf", "-S", "-W", program}).out;
    EXPECT_EQ(sections.find(" .comment "), std::string::npos) << sections;
    EXPECT_EQ(sections.find(" .symtab "), std::string::npos) << "not stripped";

    // The program calls no checkable function whose buffer size the compiler
    // could not prove, so it imports no checked variant for lintian to see:
    // that fortify is on shows in how its sources are compiled.
    const std::string commands = read_file(fs::path(ORVANE_BUILD_DIR) / "compile_commands.json");
    std::size_t compiled = 0;
    for (const std::string& line : lines(commands)) {
        if (line.find("\"command\":") == std::string::npos) continue;
        ++compiled;
        EXPECT_NE(line.find(" -D_FORTIFY_SOURCE=2 "), std::string::npos) << line;
        EXPECT_NE(line.find(" -fstack-protector-strong "), std::string::npos) << line;
    }
    EXPECT_GT(compiled, 0U);
}

}  // namespace
