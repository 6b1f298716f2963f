// Internal to screen/: the extended codes of the keys, as data. Portable; read by
// the key translation on the window thread.
#pragma once

#include <array>
#include <cstdint>

namespace orvane::screen {

// One row of a key table: the extended code of a key in each modifier column,
// 0 where the key has none in that column.
struct KeyCodeRow {
    std::uint8_t scan_code;
    std::uint8_t plain;
    std::uint8_t shift;
    std::uint8_t ctrl;
    std::uint8_t alt;
};

// The keys of the main block, the function keys and the numeric keypad, by PC scan
// code (set 1). A scan code from 1 to 88 that is missing here (the modifiers, the
// lock keys, Space, backslash, keypad *, - and +) has no extended code at all.
// clang-format off
// scan code, plain, Shift, Ctrl, Alt
inline constexpr KeyCodeRow main_key_rows[] = {
    {1, 0, 0, 0, 1},  // Esc
    {2, 0, 0, 0, 120},    {3, 0, 0, 3, 121},    {4, 0, 0, 0, 122},    {5, 0, 0, 0, 123},
    {6, 0, 0, 0, 124},    {7, 0, 0, 0, 125},    {8, 0, 0, 0, 126},    {9, 0, 0, 0, 127},
    {10, 0, 0, 0, 128},   {11, 0, 0, 0, 129},   // digits 1 to 0
    {12, 0, 0, 0, 130},   {13, 0, 0, 0, 131},   // minus, equals
    {14, 0, 0, 0, 224},   // Backspace
    {15, 0, 15, 148, 15}, // Tab
    {16, 0, 0, 0, 16},    {17, 0, 0, 0, 17},    {18, 0, 0, 0, 18},    {19, 0, 0, 0, 19},
    {20, 0, 0, 0, 20},    {21, 0, 0, 0, 21},    {22, 0, 0, 0, 22},    {23, 0, 0, 0, 23},
    {24, 0, 0, 0, 24},    {25, 0, 0, 0, 25},    {26, 0, 0, 0, 26},    {27, 0, 0, 0, 27},
    {28, 0, 0, 0, 28},    // Enter
    {30, 0, 0, 0, 30},    {31, 0, 0, 0, 31},    {32, 0, 0, 0, 32},    {33, 0, 0, 0, 33},
    {34, 0, 0, 0, 34},    {35, 0, 0, 0, 35},    {36, 0, 0, 0, 36},    {37, 0, 0, 0, 37},
    {38, 0, 0, 0, 38},    {39, 0, 0, 0, 39},    {40, 0, 0, 0, 40},    {41, 0, 0, 0, 41},
    {44, 0, 0, 0, 44},    {45, 0, 0, 0, 45},    {46, 0, 0, 0, 46},    {47, 0, 0, 0, 47},
    {48, 0, 0, 0, 48},    {49, 0, 0, 0, 49},    {50, 0, 0, 0, 50},    {51, 0, 0, 0, 51},
    {52, 0, 0, 0, 52},    {53, 0, 0, 0, 53},
    {59, 59, 84, 94, 104},  {60, 60, 85, 95, 105},  {61, 61, 86, 96, 106},  // F1 to F3
    {62, 62, 87, 97, 107},  {63, 63, 88, 98, 108},  {64, 64, 89, 99, 109},  // F4 to F6
    {65, 65, 90, 100, 110}, {66, 66, 91, 101, 111}, {67, 67, 92, 102, 112}, // F7 to F9
    {68, 68, 93, 103, 113},                                                 // F10
    {71, 71, 0, 119, 0},  {72, 72, 0, 141, 0},  {73, 73, 0, 132, 0},  // keypad 7 8 9
    {75, 75, 0, 115, 0},  {76, 76, 0, 143, 76}, {77, 77, 0, 116, 0},  // keypad 4 5 6
    {79, 79, 0, 117, 0},  {80, 80, 0, 145, 0},  {81, 81, 0, 118, 0},  // keypad 1 2 3
    {82, 82, 0, 146, 0},  {83, 83, 0, 147, 0},                        // keypad 0 .
    {87, 133, 135, 137, 139}, {88, 134, 136, 138, 140},               // F11, F12
};
// clang-format on

// The keys that carry the extended prefix and have codes, used only when such a
// key types no character. Every other extended key has no code.
// clang-format off
// scan code, plain, Shift, Ctrl, Alt
inline constexpr KeyCodeRow grey_key_rows[] = {
    {28, 0, 0, 0, 166},      // keypad Enter
    {53, 0, 0, 149, 164},    // keypad /
    {71, 71, 71, 119, 151},  // Home
    {72, 72, 72, 141, 152},  // Up
    {73, 73, 73, 132, 153},  // Page Up
    {75, 75, 75, 115, 155},  // Left
    {77, 77, 77, 116, 157},  // Right
    {79, 79, 79, 117, 159},  // End
    {80, 80, 80, 145, 160},  // Down
    {81, 81, 81, 118, 161},  // Page Down
    {82, 82, 82, 146, 162},  // Insert
    {83, 83, 83, 147, 163},  // Delete
};
// clang-format on

// The highest scan code of the main table.
inline constexpr int last_main_scan_code = 88;

// The rows above spread out by scan code, so that a key press costs one checked
// index. Scan codes without a row hold zeros.
using KeyCodeIndex = std::array<KeyCodeRow, last_main_scan_code + 1>;

template <std::size_t n>
constexpr KeyCodeIndex index_key_rows(const KeyCodeRow (&rows)[n]) {
    KeyCodeIndex index{};
    for (const KeyCodeRow& row : rows) {
        // A scan code out of range or listed twice stops the compilation here.
        if (row.scan_code < 1 || row.scan_code > last_main_scan_code) throw "scan code out of range";
        if (index[row.scan_code].scan_code != 0) throw "scan code listed twice";
        index[row.scan_code] = row;
    }
    return index;
}

inline constexpr KeyCodeIndex main_key_index = index_key_rows(main_key_rows);
inline constexpr KeyCodeIndex grey_key_index = index_key_rows(grey_key_rows);

}  // namespace orvane::screen
