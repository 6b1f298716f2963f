// The settings file read from real files: the first field's rules, the number
// syntax, the rounding, and names that are no readable regular file.
#include "app/number_text.h"
#include "app/settings_file.h"
#include "tests/support/app_directory.h"
#include "tests/support/temp_folder.h"

#include <cfenv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace orvane;
using namespace orvane::test;

using namespace std::string_literals;

namespace {

constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();

struct SettingsCase {
    const char* name;
    std::string file;   // the whole settings file
    std::string field;  // what read_first_field gives
    std::int32_t interval;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

const std::string long_field = std::string(4095, '0') + "78";

const SettingsCase settings_cases[] = {
    {"plain", "30", "30", 30},
    {"crlf", "30\r\n", "30", 30},
    {"lf", "30\n", "30", 30},
    {"leading_blanks", "  30\r\n", "30", 30},
    {"blank_lines_first", "\n\n45\n", "45", 45},
    {"tabs_and_cr_first", "\t\r\n 7", "7", 7},
    {"comma_ends_field", "30,60\n", "30", 30},
    {"trailing_text_kept", "30 seconds\n", "30 seconds", 30},
    {"inner_blanks_kept", "30  ,5", "30  ", 30},
    {"only_first_line", "\n 12\n99\n", "12", 12},
    {"quoted", "\"20\"\n", "20", 20},
    {"blanks_before_quote", "  \"20\",7", "20", 20},
    {"quoted_comma", "\"1,5\"", "1,5", 1},
    {"quote_open_to_line_end", "\"5 more\nx", "5 more", 5},
    {"quote_inside_plain", "12\"34", "12\"34", 12},
    {"quoted_space_then_radix", "\" &H10\"", " &H10", 16},
    {"half_to_even_up", "1.5", "1.5", 2},
    {"half_to_even_down", "2.5", "2.5", 2},
    {"below_half", "0.4", "0.4", 0},
    {"negative", "-7", "-7", -7},
    {"negative_half", "-2.5", "-2.5", -2},
    {"exponent", "1e2", "1e2", 100},
    {"exponent_cut_short", "3e", "3e", 3},
    {"hex_upper", "&H3C", "&H3C", 60},
    {"hex_lower", "&h3c", "&h3c", 60},
    {"octal", "&O17", "&O17", 15},
    {"binary", "&B101", "&B101", 5},
    {"hex_all_ones", "&HFFFFFFFF", "&HFFFFFFFF", -1},
    {"hex_wraps", "&H100000005", "&H100000005", 5},
    {"prefix_alone", "&H", "&H", 0},
    {"no_such_prefix", "&Q12", "&Q12", 0},
    {"letters", "abc", "abc", 0},
    {"empty", "", "", 0},
    {"only_blanks", "  \r\n\t\r\n", "", 0},
    {"too_large", "1e10", "1e10", out_of_range},
    {"infinite", "1e400", "1e400", out_of_range},
    {"largest", "2147483647", "2147483647", 2147483647},
    {"largest_rounds_out", "2147483647.5", "2147483647.5", out_of_range},
    {"smallest_half_to_even", "-2147483648.5", "-2147483648.5", -2147483647 - 1},
    {"below_smallest", "-2147483649", "-2147483649", out_of_range},
    {"cut_at_4096", long_field + "\n", long_field.substr(0, 4096), 7},
    {"nul_ends_field",
     "12\0"s
     "34",
     "12", 12},
    {"nul_first",
     "\0"s
     "5",
     "", 0},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "30",
     "\xEF\xBB\xBF"
     "30",
     0},
    // The field must begin within a keep-awake file's worth of blanks and line ends.
    {"blanks_up_to_the_limit", std::string(leading_blank_limit - 3, '\n') + " \t30", "30", 30},
    {"blanks_past_the_limit", std::string(leading_blank_limit - 1, '\n') + " 30", "", 0},
};

class SettingsFile : public AppDirectory, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, FirstFieldAndInterval) {
    const SettingsCase& c = GetParam();
    write_file("Orvane.ini", c.file);
    EXPECT_EQ(read_first_field("Orvane.ini"), c.field);
    EXPECT_EQ(load_access_interval(), c.interval);
    EXPECT_EQ(app_state.settings_text, c.field);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(settings_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Names that can not be read as a regular file give the empty field and interval 0;
// none of them may keep the program waiting (an alarm ends a hung test).
class SettingsNotAFile : public AppDirectory {
protected:
    void expect_no_interval() {
        alarm(5);
        EXPECT_EQ(read_first_field("Orvane.ini"), "");
        EXPECT_EQ(load_access_interval(), 0);
        alarm(0);
    }
};

TEST_F(SettingsNotAFile, Missing) { expect_no_interval(); }

TEST_F(SettingsNotAFile, FifoWithoutWriter) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs";
#endif
    ASSERT_EQ(mkfifo("Orvane.ini", 0644), 0);
    expect_no_interval();
}

TEST_F(SettingsNotAFile, Directory) {
    ASSERT_EQ(mkdir("Orvane.ini", 0755), 0);
    expect_no_interval();
}

TEST_F(SettingsNotAFile, Unreadable) {
#ifdef _WIN32
    GTEST_SKIP() << "a mode of 0 only sets the read-only attribute on Windows: the file stays readable";
#endif
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode";
    write_file("Orvane.ini", "30");
    ASSERT_EQ(chmod("Orvane.ini", 0), 0);
    expect_no_interval();
}

struct RoundCase {
    long double x;
    std::int32_t expected;
};

// Test names in ctest carry the printed parameter: keep it short and stable.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << std::setprecision(20) << c.x; }

class RoundToInt32 : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToInt32, NearestTiesToEven) {
    EXPECT_EQ(round_to_int32(GetParam().x), GetParam().expected) << static_cast<double>(GetParam().x);
}

INSTANTIATE_TEST_SUITE_P(Values, RoundToInt32,
                         ::testing::Values(RoundCase{0.5L, 0}, RoundCase{1.5L, 2}, RoundCase{2.5L, 2},
                                           RoundCase{-0.5L, 0}, RoundCase{-1.5L, -2}, RoundCase{-2.5L, -2},
                                           RoundCase{0.49999999999999999L, 0}, RoundCase{0.50000000000000001L, 1},
                                           RoundCase{-7.0L, -7}, RoundCase{2147483647.4L, 2147483647},
                                           RoundCase{2147483647.5L, out_of_range},
                                           RoundCase{-2147483648.5L, -2147483647 - 1},
                                           RoundCase{-2147483648.6L, out_of_range}, RoundCase{1e300L, out_of_range},
                                           RoundCase{-1e300L, out_of_range},
                                           RoundCase{std::numeric_limits<long double>::infinity(), out_of_range},
                                           RoundCase{-std::numeric_limits<long double>::infinity(), out_of_range},
                                           RoundCase{std::numeric_limits<long double>::quiet_NaN(), out_of_range}));

// The rounding must not follow whatever mode the thread's floating-point unit is in.
TEST(RoundToInt32Mode, SameUnderEveryRoundingMode) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(round_to_int32(2.5L), 2);
        EXPECT_EQ(round_to_int32(-2.5L), -2);
        EXPECT_EQ(round_to_int32(2.6L), 3);
        EXPECT_EQ(round_to_int32(-2.6L), -3);
    }
    std::fesetround(FE_TONEAREST);
}

// A user locale whose decimal separator is a comma must not change what "1.5" means.
// Such a locale is built here from the system's locale sources when none is
// installed; the test skips when neither is possible.
class DecimalCommaLocale : public AppDirectory {
protected:
    static bool comma_locale_active() {
        const lconv* conventions = std::localeconv();
        return conventions != nullptr && std::string(conventions->decimal_point) == ",";
    }

    bool set_comma_locale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
            if (std::setlocale(LC_ALL, name) != nullptr && comma_locale_active()) return true;
        const std::string built = (dir() / "locales").string();
        const std::string command = "localedef -i de_DE -f UTF-8 " + built + "/de_DE.UTF-8 >/dev/null 2>&1";
        std::filesystem::create_directory(built);
        if (std::system(command.c_str()) != 0) return false;
        setenv("LOCPATH", built.c_str(), 1);
        return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && comma_locale_active();
    }

    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        AppDirectory::TearDown();
    }
};

TEST_F(DecimalCommaLocale, PointStillDecimal) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows program never calls setlocale, so no other locale can reach its decimal conversion";
#endif
    if (!set_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma is installed or can be built here";
    // The locale really reads decimals with a comma: plain strtod now stops at the point.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    EXPECT_EQ(text_to_number("1.5"), 1.5);
    write_file("Orvane.ini", "1.5\n");
    EXPECT_EQ(load_access_interval(), 2);
    // Read as a comma locale would, "3,5" would round to 4.
    write_file("Orvane.ini", "\"3,5\"\n");
    EXPECT_EQ(load_access_interval(), 3);
}

}  // namespace
