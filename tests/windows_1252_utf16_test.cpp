// The caption's Windows-1252 bytes as UTF-16.
#include <gtest/gtest.h>

#include "screen/windows_1252_utf16.h"

#include <string>

using namespace orvane::screen;

namespace {

TEST(Win32Title, ProgramTitleGetsItsEmDashes) {
    EXPECT_EQ(windows_1252_to_utf16("Orvane \x97 By Tavrel \x97 2015."), L"Orvane \u2014 By Tavrel \u2014 2015.");
}

TEST(Win32Title, EveryByteHasItsCharacter) {
    struct Case {
        unsigned char byte;
        wchar_t unit;
    };
    // ASCII, the edges of the 0x80 block (assigned and unassigned), Latin-1 above it.
    const Case cases[] = {{0x01, 0x0001}, {'A', L'A'},    {0x7F, 0x007F}, {0x80, 0x20AC},
                          {0x81, 0x0081}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178},
                          {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const std::wstring text = windows_1252_to_utf16(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0], c.unit);
    }
    EXPECT_EQ(windows_1252_to_utf16(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

}  // namespace
