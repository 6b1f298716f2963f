// The UTF-8 codec of screen/ as a table of byte strings: each valid form read and
// written back, and each kind of malformed input read as U+FFFD without taking the
// characters after it.
#include <gtest/gtest.h>

#include "screen/utf8.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

using namespace orvane::screen;

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string characters;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; }

// Reads the whole of bytes from a heap block of exactly its size, so that a read
// past the end of a sequence cut short is caught by AddressSanitizer.
std::u32string decode_all(const std::string& bytes) {
    const auto block = std::make_unique<char[]>(bytes.size());
    bytes.copy(block.get(), bytes.size());
    const std::string_view text(block.get(), bytes.size());
    std::u32string characters;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t before = at;
        characters.push_back(decode_utf8(text, at));
        if (at <= before || at > text.size()) {
            ADD_FAILURE() << "decode_utf8 moved from " << before << " to " << at;
            break;
        }
    }
    return characters;
}

constexpr char32_t bad = replacement_character;

// name, bytes, the characters they read as
const Utf8Case valid_cases[] = {
    {"ascii", "Orvane", U"Orvane"},
    {"nul", std::string("\0", 1), std::u32string(1, U'\0')},
    {"two_bytes_smallest", "\xC2\x80", U"\u0080"},
    {"two_bytes_largest", "\xDF\xBF", U"\u07FF"},
    {"three_bytes_smallest", "\xE0\xA0\x80", U"\u0800"},
    {"below_the_surrogates", "\xED\x9F\xBF", U"\uD7FF"},
    {"above_the_surrogates", "\xEE\x80\x80", U"\uE000"},
    {"three_bytes_largest", "\xEF\xBF\xBF", U"\uFFFF"},
    {"replacement_itself", "\xEF\xBF\xBD", U"\uFFFD"},
    {"four_bytes_smallest", "\xF0\x90\x80\x80", U"\U00010000"},
    {"four_bytes_largest", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    {"mixed_lengths", "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80z", U"a\u00E9\u2014\U0001F600z"},
};

// Each broken byte reads as U+FFFD on its own, and reading goes on at the next.
const Utf8Case malformed_cases[] = {
    {"overlong_two_bytes", "\xC0\xAF", {bad, bad}},
    {"overlong_two_bytes_c1", "\xC1\xBF", {bad, bad}},
    {"overlong_three_bytes", "\xE0\x9F\xBF", {bad, bad, bad}},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
    {"overlong_nul", "\xC0\x80", {bad, bad}},
    {"first_surrogate", "\xED\xA0\x80", {bad, bad, bad}},
    {"last_surrogate", "\xED\xBF\xBF", {bad, bad, bad}},
    {"surrogate_pair_as_two_characters", "\xED\xA0\xBD\xED\xB8\x80", {bad, bad, bad, bad, bad, bad}},
    {"above_10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
    {"lead_F5", "\xF5\x80\x80\x80", {bad, bad, bad, bad}},
    {"lead_F8_five_bytes", "\xF8\x88\x80\x80\x80", {bad, bad, bad, bad, bad}},
    {"lead_FF", "a\xFFz", {U'a', bad, U'z'}},
    {"cut_short_at_the_end", "a\xE2\x80", {U'a', bad, bad}},
    {"four_bytes_cut_short_at_the_end", "\xF0\x9F\x98", {bad, bad, bad}},
    {"lead_alone_at_the_end", "\xC3", {bad}},
    {"cut_short_by_ascii", "\xE2\x80z", {bad, bad, U'z'}},
    {"cut_short_by_a_lead", "\xC3\xC3\xA9", {bad, U'\u00E9'}},
    {"stray_continuation", "a\x80z", {U'a', bad, U'z'}},
    {"continuation_after_a_whole_character", "\xC3\xA9\xA9", {U'\u00E9', bad}},
};

class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, ReadsEachCharacter) { EXPECT_EQ(decode_all(GetParam().bytes), GetParam().characters); }

INSTANTIATE_TEST_SUITE_P(Valid, Utf8Decode, testing::ValuesIn(valid_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Malformed, Utf8Decode, testing::ValuesIn(malformed_cases), case_name);

class Utf8Encode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Encode, WritesTheShortestForm) {
    std::string out;
    for (const char32_t c : GetParam().characters) append_utf8(out, c);
    EXPECT_EQ(out, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Valid, Utf8Encode, testing::ValuesIn(valid_cases), case_name);

// What append_utf8 writes must read back, even for a value that is no character.
TEST(Utf8EncodeNonCharacters, GoOutAsReplacement) {
    for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string out = "a";
        append_utf8(out, c);
        EXPECT_EQ(out, "a\xEF\xBF\xBD") << std::hex << static_cast<unsigned long>(c);
    }
}

}  // namespace
