// libFuzzer target for the settings reader and the number conversion: the input is
// written as "Orvane.ini" in a scratch directory and read back with
// read_first_field; the field and the raw input go through text_to_number, and
// round_to_int32 gets the numbers and the input's first bytes taken as a double,
// under a rounding mode that the input picks. Single-threaded.
//
// Checked, besides what ASan and UBSan see:
//  - the field is the one the file holds: blanks skipped, quoted or plain, cut at
//    4,096 bytes and at a NUL byte, computed here straight from the bytes;
//  - a decimal number agrees with the C library's strtod (hexadecimal floating
//    forms excluded, which the settings file does not know);
//  - "&H" with one to eight hexadecimal digits gives those 32 bits as signed;
//  - round_to_int32 agrees with nearbyint in round-to-nearest, whatever the mode.
#include "app/number_text.h"
#include "app/settings_file.h"

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace orvane;

namespace {

std::string settings_path;  // Orvane.ini in the scratch directory

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "settings_fuzz: %s (text of %zu bytes)\n", what, text.size());
    std::abort();
}

// The first field of data, straight from the file's rules.
std::string expected_field(std::string_view data) {
    std::size_t at = 0;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
    if (at >= leading_blank_limit) return {};
    const bool quoted = at < data.size() && data[at] == '"';
    if (quoted) ++at;
    std::string field;
    for (; at < data.size() && field.size() < first_field_limit; ++at) {
        const char c = data[at];
        if (c == '\r' || c == '\n' || (quoted ? c == '"' : c == ',')) break;
        field.push_back(c);
    }
    if (const std::size_t nul = field.find('\0'); nul != std::string::npos) field.resize(nul);
    return field;
}

std::int32_t expected_rounding(long double x) {
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double r = std::nearbyint(x);
    std::fesetround(saved);
    if (!std::isfinite(r) || r < -2147483648.0L || r > 2147483647.0L) return int32_out_of_range;
    return static_cast<std::int32_t>(r);
}

void check_rounding(long double x, int mode) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    const std::int32_t got = round_to_int32(x);
    std::fesetround(saved);
    if (got != expected_rounding(x)) fail("round_to_int32 differs from nearest, ties to even", {});
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void check_number(std::string_view text, int mode) {
    const double got = text_to_number(text);
    check_rounding(got, mode);

    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) {
        if (got != 0) fail("blank text is not 0", text);
        return;
    }
    const std::string_view rest = text.substr(at);
    if (rest.size() >= 3 && rest.size() <= 10 && rest[0] == '&' && (rest[1] == 'H' || rest[1] == 'h')) {
        bool digits = true;
        for (char c : rest.substr(2)) digits = digits && is_hex_digit(c);
        if (digits) {
            const auto bits =
                static_cast<std::uint32_t>(std::strtoul(std::string(rest.substr(2)).c_str(), nullptr, 16));
            if (got != static_cast<double>(static_cast<std::int32_t>(bits))) fail("&H number", text);
        }
        return;
    }
    // The decimal form: an optional sign, then a digit or a point. strtod would take
    // "0x" as a hexadecimal float, which this syntax does not have.
    std::size_t digit = 0;
    if (rest[0] == '+' || rest[0] == '-') digit = 1;
    if (digit >= rest.size() || !((rest[digit] >= '0' && rest[digit] <= '9') || rest[digit] == '.')) return;
    if (rest.size() > digit + 1 && rest[digit] == '0' && (rest[digit + 1] == 'x' || rest[digit + 1] == 'X')) return;
    const std::string copy(rest.substr(0, rest.find('\0')));
    const double reference = std::strtod(copy.c_str(), nullptr);
    const bool normal_or_zero = reference == 0 || std::isinf(reference) || std::isnormal(reference);
    if (normal_or_zero && got != reference && !(std::isnan(got) && std::isnan(reference)))
        fail("decimal number differs from strtod", text);
    if (round_to_int32(got) != round_to_int32(reference)) fail("decimal number rounds apart from strtod", text);
}

constexpr int rounding_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C");
    char scratch[] = "/tmp/orvane-settings-fuzz-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("settings_fuzz: scratch directory");
        std::abort();
    }
    settings_path = std::string(scratch) + "/" + std::string(settings_file_name);
    static const std::string scratch_dir = scratch;
    std::atexit([] {
        unlink(settings_path.c_str());
        rmdir(scratch_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int fd = open(settings_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
        std::perror("settings_fuzz: writing the settings file");
        std::abort();
    }

    const std::string field = read_first_field(settings_path);
    if (field.size() > first_field_limit) fail("field longer than 4,096 bytes", field);
    if (field != expected_field(input)) fail("read_first_field gave another field", input);

    const int mode = size > 0 ? rounding_modes[data[0] % 4] : FE_TONEAREST;
    check_number(field, mode);
    check_number(input, mode);

    if (size >= sizeof(double)) {
        double x = 0;
        std::memcpy(&x, data, sizeof x);
        check_rounding(x, mode);
        check_rounding(static_cast<long double>(x) + 0.5L, mode);
    }
    return 0;
}
