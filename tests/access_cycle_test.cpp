// The drive access cycle: its scheduling against an injected clock, the files that
// accesses leave on a real file system, and names it must never write through.
#include "app/access_cycle.h"
#include "app/file_layer.h"
#include "app/random_source.h"
#include "tests/support/app_directory.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <grp.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::size_t keep_awake_file_size = payload_size + 2;

// Every byte before the line end is a letter from "B" to "[".
::testing::AssertionResult is_keep_awake_file(const std::string& bytes) {
    if (bytes.size() != keep_awake_file_size) return ::testing::AssertionFailure() << "size " << bytes.size();
    if (bytes.compare(payload_size, 2, "\r\n") != 0) return ::testing::AssertionFailure() << "no CR LF at the end";
    for (std::size_t i = 0; i < payload_size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 66 || byte > 91) return ::testing::AssertionFailure() << "byte " << int(byte) << " at " << i;
    }
    return ::testing::AssertionSuccess();
}

// The clock the tests drive: each reading takes the next value of a script, the
// last one repeating, and counts how often the clock was read.
std::vector<double> script;
std::size_t readings_taken = 0;
double scripted_clock() {
    const std::size_t at = readings_taken < script.size() ? readings_taken : script.size() - 1;
    ++readings_taken;
    return script[at];
}

struct TickCase {
    const char* name;
    std::int32_t interval;
    std::vector<double> readings;  // clock readings in the order the ticks take them
    std::vector<bool> accessed;    // what each tick returns
    std::int32_t target;           // the target the first tick sets
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// The arming tick reads the clock twice, every other tick once.
const TickCase tick_cases[] = {
    {"armed_early_in_second", 30, {100.2, 100.2, 129.9, 130.0, 130.001}, {false, false, false, true}, 130},
    {"armed_late_in_second", 30, {100.7, 100.7, 130.6, 131.0, 131.2}, {false, false, false, true}, 131},
    {"tie_to_even_down", 30, {100.5, 100.5, 130.0, 130.1}, {false, false, true}, 130},
    {"tie_to_even_up", 30, {101.5, 101.5, 131.9, 132.0, 132.1}, {false, false, false, true}, 132},
    {"fresh_reading_after_arming", 0, {99.6, 100.1}, {true}, 100},
    {"interval_zero_rounds_down", 0, {100.2, 100.2}, {true}, 100},
    {"interval_zero_even_tie", 0, {100.5, 100.5}, {true}, 100},
    {"interval_zero_rounds_up", 0, {100.7, 100.7, 101.0, 101.01}, {false, false, true}, 101},
    {"interval_zero_odd_tie", 0, {101.5, 101.5, 102.0, 102.3}, {false, false, true}, 102},
    {"negative_interval", -5, {100.2, 100.2}, {true}, 95},
    {"target_overflows", int32_max, {1.0, 1.0}, {true}, int32_min},
    {"largest_target", int32_max, {0.4, 0.4, 1000.0}, {false, false}, int32_max},
};

class AccessTick : public AppDirectory, public ::testing::WithParamInterface<TickCase> {};

TEST_P(AccessTick, DueStrictlyAfterRoundedTarget) {
    const TickCase& c = GetParam();
    script = c.readings;
    readings_taken = 0;
    set_seconds_reader(scripted_clock);
    app_state.access_interval = c.interval;
    for (std::size_t tick = 0; tick < c.accessed.size(); ++tick) {
        EXPECT_EQ(access_cycle_tick(), c.accessed[tick]) << "tick " << tick;
        if (tick == 0) {
            EXPECT_EQ(app_state.access_target, c.target);
        }
    }
    EXPECT_EQ(readings_taken, c.readings.size());
    const int accesses = static_cast<int>(std::count(c.accessed.begin(), c.accessed.end(), true));
    EXPECT_EQ(access_count(), accesses);
    EXPECT_EQ(app_state.armed, !c.accessed.back());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessTick, ::testing::ValuesIn(tick_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

double fixed_now = 0;
double fixed_clock() { return fixed_now; }

class AccessFiles : public AppDirectory {};

// Accesses take the files in turn, each rewritten whole with fresh letters; the
// next target is set by the tick after an access.
TEST_F(AccessFiles, RotationAndContents) {
    set_seconds_reader(fixed_clock);
    seed_random(12345);
    app_state.access_interval = 1;
    std::array<std::string, 4> written;
    for (int access = 0; access < 4; ++access) {
        fixed_now = 100.0 + 2.0 * access;
        EXPECT_FALSE(access_cycle_tick());
        EXPECT_EQ(app_state.access_target, static_cast<std::int32_t>(fixed_now) + 1);
        fixed_now += 1.1;
        ASSERT_TRUE(access_cycle_tick());
        EXPECT_EQ(access_count(), access + 1);
        EXPECT_FALSE(app_state.armed);
        EXPECT_EQ(app_state.payload.capacity(), std::string().capacity()) << "payload storage kept";
        const std::string name = "OrvaneF" + std::to_string(access % 3 + 1) + ".txt";
        written[static_cast<std::size_t>(access)] = read_file(name);
        EXPECT_TRUE(is_keep_awake_file(written[static_cast<std::size_t>(access)])) << name;
    }
    EXPECT_EQ(app_state.file_index, 2);
    // The fourth access read back what the first wrote, up to the first field's limit,
    // and then wrote fresh letters.
    EXPECT_EQ(app_state.read_back_text, written[0].substr(0, 4096));
    EXPECT_NE(written[3], written[0]);
    EXPECT_EQ(read_file("OrvaneF1.txt"), written[3]);
}

// Every letter from "B" to "[" turns up about equally often; "A" never does.
TEST_F(AccessFiles, LettersEvenlySpread) {
    seed_random(7);
    build_payload();
    ASSERT_EQ(app_state.payload.size(), payload_size);
    std::array<int, 256> counts{};
    for (const char c : app_state.payload) ++counts[static_cast<unsigned char>(c)];
    EXPECT_EQ(counts['A'], 0);
    const int expected = static_cast<int>(payload_size / 26);
    for (int letter = 66; letter <= 91; ++letter) {
        EXPECT_GT(counts[static_cast<std::size_t>(letter)], expected * 8 / 10) << char(letter);
        EXPECT_LT(counts[static_cast<std::size_t>(letter)], expected * 12 / 10) << char(letter);
    }
}

TEST_F(AccessFiles, ForeignContentReadThenReplaced) {
    // Longer than a keep-awake file, so a rewrite that does not empty it first shows.
    write_file("OrvaneF1.txt", "hello,world\n" + std::string(100000, 'x'));
    perform_access();
    EXPECT_EQ(app_state.read_back_text, "hello");
    EXPECT_TRUE(is_keep_awake_file(read_file("OrvaneF1.txt")));
}

TEST_F(AccessFiles, CountWrapsToMostNegative) {
    app_state.completed_accesses = static_cast<std::uint32_t>(int32_max);
    EXPECT_EQ(access_count(), int32_max);
    perform_access();
    EXPECT_EQ(access_count(), int32_min);
}

// Once started, the program holds nothing in its folder between accesses: its
// working directory is elsewhere, and each access finds the folder again by its
// path. Another folder at that path is taken for the drive's only where it holds
// the letters this run last wrote into the file at hand, or, for a file this run
// has not written (or one deleted), where it has the drive's identity. An access
// that writes nothing does not count, and the file index moves on all the same.
class DriveFolder : public AccessFiles {
protected:
    void SetUp() override {
        AccessFiles::SetUp();
        let_go_of_drive_folder();
        const std::filesystem::path working = std::filesystem::current_path();
        ASSERT_EQ(working, working.root_path()) << "the working directory is still " << working;
        for (int access = 1; access <= 3; ++access) perform_access();
        ASSERT_EQ(access_count(), 3);
        written = keep_awake_files(dir());
        for (const std::string& file : written) ASSERT_TRUE(is_keep_awake_file(file));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(away(), ignored);
        AccessFiles::TearDown();
    }

    static std::array<std::string, 3> keep_awake_files(const std::filesystem::path& folder) {
        return {read_file(folder / "OrvaneF1.txt"), read_file(folder / "OrvaneF2.txt"),
                read_file(folder / "OrvaneF3.txt")};
    }
    // A place outside the folder's parent: a move there is one the program can not
    // follow.
    std::filesystem::path away() const { return dir().string() + "-away"; }
    // Another folder in the drive's place, holding files.
    void replace_folder(const std::array<std::string, 3>& files) {
        std::filesystem::create_directories(away());
        std::filesystem::rename(dir(), away() / "drive");
        std::filesystem::create_directory(dir());
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!files[i].empty()) write_file(dir() / ("OrvaneF" + std::to_string(i + 1) + ".txt"), files[i]);
    }

    std::array<std::string, 3> written;
};

// A copy of the folder (the same files in a folder of another identity), as a
// drive that comes back on another device or with new inode numbers is.
TEST_F(DriveFolder, FoundAgainByWhatThisRunWroteThere) {
    replace_folder(written);
    perform_access();
    EXPECT_EQ(access_count(), 4);
    EXPECT_EQ(app_state.drive_state, DriveState::accessible);
    EXPECT_EQ(app_state.read_back_text, written[0].substr(0, 4096));
    EXPECT_NE(read_file(dir() / "OrvaneF1.txt"), written[0]) << "not rewritten";
    // From now on its identity is the drive's: a file deleted there is written again.
    std::filesystem::remove(dir() / "OrvaneF2.txt");
    perform_access();
    EXPECT_EQ(access_count(), 5);
    EXPECT_TRUE(is_keep_awake_file(read_file(dir() / "OrvaneF2.txt")));
}

TEST_F(DriveFolder, AnotherFolderInItsPlaceIsNotWritten) {
    struct Case {
        const char* name;
        std::array<std::string, 3> files;
    };
    const std::string other = std::string(payload_size, 'Q') + "\r\n";
    const Case cases[] = {
        // A bare mount point: nothing of the drive's there.
        {"empty", {}},
        // Another drive's own keep-awake files, or this one's from an earlier run.
        {"other_letters", {other, other, other}},
        // The file at hand missing, another one there: the identity tells.
        {"file_missing", {"", written[1], ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replace_folder(c.files);
        const std::array<std::string, 3> before = keep_awake_files(dir());
        const std::int32_t count = access_count();
        app_state.file_index = 1;
        perform_access();
        EXPECT_EQ(access_count(), count);
        EXPECT_EQ(app_state.file_index, 2);
        // The drive's own folder has left its parent, whose drive is still there.
        EXPECT_EQ(app_state.drive_state, DriveState::moved);
        EXPECT_EQ(keep_awake_files(dir()), before) << "written into the folder that took the drive's place";
        // The drive back in its place: its accesses go on.
        std::filesystem::remove_all(dir());
        std::filesystem::rename(away() / "drive", dir());
        app_state.file_index = 1;
        perform_access();
        EXPECT_EQ(access_count(), count + 1);
        EXPECT_EQ(app_state.drive_state, DriveState::accessible);
        written[0] = read_file(dir() / "OrvaneF1.txt");
    }
}

TEST_F(DriveFolder, GoneThenBack) {
    std::filesystem::create_directories(away());
    std::filesystem::rename(dir(), away() / "drive");
    perform_access();
    EXPECT_EQ(access_count(), 3);
    EXPECT_EQ(app_state.read_back_text, "");
    EXPECT_EQ(app_state.drive_state, DriveState::moved);
    EXPECT_EQ(keep_awake_files(away() / "drive"), written);
    std::filesystem::rename(away() / "drive", dir());
    perform_access();
    EXPECT_EQ(access_count(), 4);
    EXPECT_EQ(app_state.drive_state, DriveState::accessible);
    EXPECT_EQ(app_state.read_back_text, written[1].substr(0, 4096));
}

// A rename within its parent is followed, and the accesses go on at the new path;
// out of it, where to is not known, and nothing is written in the old place (the
// folder there is another one) until the folder comes back.
TEST_F(DriveFolder, RenameFollowedAndMoveElsewhereNamed) {
    const std::filesystem::path renamed = dir().string() + "-renamed";
    std::filesystem::rename(dir(), renamed);
    perform_access();
    EXPECT_EQ(access_count(), 4);
    EXPECT_EQ(app_state.drive_folder, renamed.string());
    EXPECT_NE(read_file(renamed / "OrvaneF1.txt"), written[0]);
    EXPECT_TRUE(is_keep_awake_file(read_file(renamed / "OrvaneF1.txt")));

    std::filesystem::create_directories(away());
    std::filesystem::rename(renamed, away() / "drive");
    std::filesystem::create_directory(renamed);
    perform_access();
    EXPECT_EQ(access_count(), 4);
    EXPECT_EQ(app_state.drive_state, DriveState::moved);
    EXPECT_TRUE(std::filesystem::is_empty(renamed));

    std::filesystem::remove(renamed);
    std::filesystem::rename(away() / "drive", renamed);
    perform_access();
    EXPECT_EQ(access_count(), 5);
    EXPECT_EQ(app_state.drive_state, DriveState::accessible);
    std::filesystem::rename(renamed, dir());
}

// The letter as the program first made it: floor(g * 26) + 1 + 65 for the fraction
// g = value / 32,768, in long double.
int letter_by_fraction(int value) {
    return static_cast<int>(std::floor(static_cast<long double>(value) / 32768 * 26)) + 1 + 65;
}

TEST(PayloadLetter, SameAsTheFractionFormulaForEveryValue) {
    for (int value = 0; value <= 32767; ++value) {
        ASSERT_EQ(static_cast<unsigned char>(payload_letter(value)), letter_by_fraction(value)) << "value " << value;
    }
}

// Whole payloads, byte for byte the letters that the fraction formula makes of the
// same generator sequence. Only the low 31 bits of a seed reach the letters, so
// these are chosen to differ there (-1 and 2,147,483,647 would draw the same).
class PayloadForSeed : public ::testing::TestWithParam<double> {};

TEST_P(PayloadForSeed, SameAsTheFractionFormula) {
    seed_random(GetParam());
    std::string expected;
    for (std::size_t i = 0; i < payload_size; ++i)
        expected.push_back(static_cast<char>(letter_by_fraction(random_value())));
    seed_random(GetParam());
    std::string().swap(app_state.payload);
    build_payload();
    std::string built;
    built.swap(app_state.payload);  // and the program-wide payload is left empty
    ASSERT_EQ(built.size(), payload_size);
    const auto differs = std::mismatch(built.begin(), built.end(), expected.begin());
    EXPECT_EQ(differs.first, built.end()) << "letter " << (differs.first - built.begin()) << " is " << *differs.first
                                          << " instead of " << *differs.second;
}

INSTANTIATE_TEST_SUITE_P(Seeds, PayloadForSeed, ::testing::Values(0.0, 1.0, -1.0, -123456789.0, 1999999999.0));

TEST(KeepAwakeFileName, DecimalIndex) {
    EXPECT_EQ(keep_awake_file_name(1), "OrvaneF1.txt");
    EXPECT_EQ(keep_awake_file_name(3), "OrvaneF3.txt");
    EXPECT_EQ(keep_awake_file_name(-12), "OrvaneF-12.txt");
}

TEST(RandomSource, SeedRepeatsSequenceAndStaysInRange) {
    const auto draw = [](double seed) {
        seed_random(seed);
        std::vector<int> values;
        for (int i = 0; i < 1000; ++i) values.push_back(random_value());
        return values;
    };
    const std::vector<int> first = draw(100.9);
    EXPECT_EQ(draw(100.0), first) << "the seed is truncated to whole seconds";
    EXPECT_NE(draw(101.0), first);
    for (const int value : first) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767) << "not a 15-bit value";
    }
    // The generator's known sequence for seed 1, once its first value (41) is dropped.
    const std::vector<int> from_one = draw(1);
    EXPECT_EQ(std::vector<int>(from_one.begin(), from_one.begin() + 5),
              (std::vector<int>{18467, 6334, 26500, 19169, 15724}));
    // Seeds the int32 range can not hold must still be taken, not be undefined.
    draw(1e300);
    draw(std::numeric_limits<double>::quiet_NaN());
}

// A write-protected working directory: nothing is written, and nothing counted.
// Root writes anyway, so as root the accesses run in a child that has dropped to an
// unprivileged user.
TEST_F(AccessFiles, WriteProtectedDirectory) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows ignores the read-only attribute of a directory: files can still be made in it";
#endif
    ASSERT_EQ(chmod(dir().c_str(), 0555), 0);
    if (geteuid() != 0) {
        for (int i = 0; i < 3; ++i) perform_access();
        EXPECT_EQ(access_count(), 0);
        EXPECT_EQ(app_state.file_index, 1);
        EXPECT_EQ(app_state.drive_state, DriveState::file_not_written);
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
            for (int i = 0; i < 3; ++i) perform_access();
            _exit(access_count() == 0 && app_state.file_index == 1 &&
                          app_state.drive_state == DriveState::file_not_written
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "can not drop to the unprivileged user 65534 here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "count or rotation went wrong without write access";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

// Names that are no regular file of their own are never written: a planted link,
// symbolic or hard, must not make the program overwrite (or create) the file it
// stands for, and a FIFO must not block it. Such an access does not count.
enum class Planted { link_to_file, dangling_link, hard_link, mounted_file, fifo, directory };

struct PlantedCase {
    const char* name;
    Planted kind;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class AccessNotAFile : public AccessFiles, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(AccessNotAFile, LeftAloneAndNotCounted) {
#ifdef _WIN32
    // MinGW's std::filesystem makes no symbolic link and counts one name for a hard
    // link, and Windows has no FIFOs.
    GTEST_SKIP() << "links and FIFOs can not be planted on Windows; win32_files_test.cpp checks the Windows "
                    "file layer against links, hard links and directories";
#endif
    const std::filesystem::path outside = dir() / "outside";
    std::filesystem::create_directory(outside);
    const std::filesystem::path target = outside / "precious.txt";
    const std::string name = "OrvaneF2.txt";
    switch (GetParam().kind) {
    case Planted::link_to_file:
        write_file(target, "precious contents\n");
        std::filesystem::create_symlink(target, name);
        break;
    case Planted::dangling_link: std::filesystem::create_symlink(target, name); break;
    case Planted::hard_link:
        write_file(target, "precious contents\n");
        std::filesystem::create_hard_link(target, name);
        break;
    case Planted::mounted_file:
        // A file of elsewhere mounted over the name (mount --bind): one name, but
        // the file lives elsewhere too.
        if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
        write_file(target, "precious contents\n");
        write_file(name, "");
#ifndef _WIN32
        ASSERT_EQ(mount(target.c_str(), name.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
#endif
        break;
    case Planted::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); break;
    case Planted::directory: std::filesystem::create_directory(name); break;
    }
    const auto kind_before = std::filesystem::symlink_status(name).type();
    app_state.file_index = 2;
    alarm(5);  // a blocking open ends the test instead of hanging it
    perform_access();
    alarm(0);
    EXPECT_EQ(access_count(), 0);
    EXPECT_EQ(app_state.file_index, 3);
    EXPECT_EQ(app_state.drive_state, DriveState::file_not_written);
    EXPECT_EQ(std::filesystem::symlink_status(name).type(), kind_before);
    if (GetParam().kind == Planted::link_to_file) {
        EXPECT_EQ(read_file(target), "precious contents\n");
        // Reading through a link does no harm, so the read-back may follow it.
        EXPECT_EQ(app_state.read_back_text, "precious contents");
    } else if (GetParam().kind == Planted::hard_link || GetParam().kind == Planted::mounted_file) {
        EXPECT_EQ(read_file(target), "precious contents\n");
        if (GetParam().kind == Planted::hard_link) {
            EXPECT_EQ(std::filesystem::hard_link_count(name), 2u);
        }
        // A file that lives elsewhere too is not read either.
        EXPECT_EQ(app_state.read_back_text, "");
#ifndef _WIN32
        if (GetParam().kind == Planted::mounted_file) {
            EXPECT_EQ(umount(name.c_str()), 0);
        }
#endif
    } else {
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessNotAFile,
                         ::testing::Values(PlantedCase{"link_to_file", Planted::link_to_file},
                                           PlantedCase{"dangling_link", Planted::dangling_link},
                                           PlantedCase{"hard_link", Planted::hard_link},
                                           PlantedCase{"mounted_file", Planted::mounted_file},
                                           PlantedCase{"fifo", Planted::fifo},
                                           PlantedCase{"directory", Planted::directory}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
