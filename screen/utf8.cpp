// The one UTF-8 encoder and decoder of screen/, so that the caption and the
// keyboard can never read the same bytes two ways.
#include "screen/utf8.h"

namespace orvane::screen {

namespace {

bool is_character(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The sequence length that a lead byte announces; 0 for a byte that can not start
// one (a continuation byte, 0xF8 and up).
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

}  // namespace

void append_utf8(std::string& out, char32_t code_point) {
    const char32_t c = is_character(code_point) ? code_point : replacement_character;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t decode_utf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = sequence_length(lead);
    if (length == 1) {
        ++at;
        return lead;
    }
    // The smallest value that needs each length: anything below it is overlong.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const auto size = static_cast<std::size_t>(length);
    bool whole = length != 0 && text.size() - at >= size;
    char32_t c = lead & (0x7Fu >> length);
    for (std::size_t k = 1; whole && k < size; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        whole = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (!whole || c < smallest[length] || !is_character(c)) {
        ++at;
        return replacement_character;
    }
    at += size;
    return c;
}

}  // namespace orvane::screen
