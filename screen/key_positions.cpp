// The key positions of a PC keyboard by their XKB names and by Linux key codes, as
// both the X server and xkbcommon give them.
#include "screen/key_positions.h"

namespace orvane::screen {

namespace {

struct NamedKey {
    char name[5];
    KeyPosition position;
};

// The XKB names of the key positions of a PC keyboard, with aliases that some
// keycode sets use as the real name.
// clang-format off
// XKB key name, {PC scan code, extended prefix}
constexpr NamedKey named_keys[] = {
    {"ESC", {1, false}},   {"AE01", {2, false}},  {"AE02", {3, false}},  {"AE03", {4, false}},
    {"AE04", {5, false}},  {"AE05", {6, false}},  {"AE06", {7, false}},  {"AE07", {8, false}},
    {"AE08", {9, false}},  {"AE09", {10, false}}, {"AE10", {11, false}}, {"AE11", {12, false}},
    {"AE12", {13, false}}, {"BKSP", {14, false}}, {"TAB", {15, false}},  {"AD01", {16, false}},
    {"AD02", {17, false}}, {"AD03", {18, false}}, {"AD04", {19, false}}, {"AD05", {20, false}},
    {"AD06", {21, false}}, {"AD07", {22, false}}, {"AD08", {23, false}}, {"AD09", {24, false}},
    {"AD10", {25, false}}, {"AD11", {26, false}}, {"AD12", {27, false}}, {"RTRN", {28, false}},
    {"LCTL", {29, false}}, {"AC01", {30, false}}, {"AC02", {31, false}}, {"AC03", {32, false}},
    {"AC04", {33, false}}, {"AC05", {34, false}}, {"AC06", {35, false}}, {"AC07", {36, false}},
    {"AC08", {37, false}}, {"AC09", {38, false}}, {"AC10", {39, false}}, {"AC11", {40, false}},
    {"TLDE", {41, false}}, {"LFSH", {42, false}}, {"BKSL", {43, false}}, {"AC12", {43, false}},
    {"AB01", {44, false}}, {"AB02", {45, false}}, {"AB03", {46, false}}, {"AB04", {47, false}},
    {"AB05", {48, false}}, {"AB06", {49, false}}, {"AB07", {50, false}}, {"AB08", {51, false}},
    {"AB09", {52, false}}, {"AB10", {53, false}}, {"RTSH", {54, false}}, {"KPMU", {55, false}},
    {"LALT", {56, false}}, {"SPCE", {57, false}}, {"CAPS", {58, false}}, {"FK01", {59, false}},
    {"FK02", {60, false}}, {"FK03", {61, false}}, {"FK04", {62, false}}, {"FK05", {63, false}},
    {"FK06", {64, false}}, {"FK07", {65, false}}, {"FK08", {66, false}}, {"FK09", {67, false}},
    {"FK10", {68, false}}, {"NMLK", {69, false}}, {"SCLK", {70, false}}, {"KP7", {71, false}},
    {"KP8", {72, false}},  {"KP9", {73, false}},  {"KPSU", {74, false}}, {"KP4", {75, false}},
    {"KP5", {76, false}},  {"KP6", {77, false}},  {"KPAD", {78, false}}, {"KP1", {79, false}},
    {"KP2", {80, false}},  {"KP3", {81, false}},  {"KP0", {82, false}},  {"KPDL", {83, false}},
    {"LSGT", {86, false}}, {"FK11", {87, false}}, {"FK12", {88, false}},
    {"KPEN", {28, true}},  {"RCTL", {29, true}},  {"KPDV", {53, true}},  {"PRSC", {55, true}},
    {"RALT", {56, true}},  {"HOME", {71, true}},  {"UP", {72, true}},    {"PGUP", {73, true}},
    {"LEFT", {75, true}},  {"RGHT", {77, true}},  {"END", {79, true}},   {"DOWN", {80, true}},
    {"PGDN", {81, true}},  {"INS", {82, true}},   {"DELE", {83, true}},  {"LWIN", {91, true}},
    {"LMTA", {91, true}},  {"RWIN", {92, true}},  {"RMTA", {92, true}},  {"COMP", {93, true}},
    {"MENU", {93, true}},
};
// clang-format on

// Linux key codes (X evdev keycode - 8) beyond 88 that a PC keyboard sends with the
// extended prefix; 1 to 88 are the set-1 scan codes themselves.
struct LinuxKey {
    int linux_code;
    KeyPosition position;
};
// clang-format off
// Linux key code, {PC scan code, extended prefix}
constexpr LinuxKey extended_linux_keys[] = {
    {96, {28, true}},  {97, {29, true}},  {98, {53, true}},  {99, {55, true}},
    {100, {56, true}}, {102, {71, true}}, {103, {72, true}}, {104, {73, true}},
    {105, {75, true}}, {106, {77, true}}, {107, {79, true}}, {108, {80, true}},
    {109, {81, true}}, {110, {82, true}}, {111, {83, true}}, {125, {91, true}},
    {126, {92, true}}, {127, {93, true}},
};
// clang-format on

}  // namespace

KeyPosition evdev_position(int keycode) {
    const int linux_code = keycode - 8;
    if (linux_code >= 1 && linux_code <= 88) return {static_cast<std::uint8_t>(linux_code), false};
    for (const LinuxKey& key : extended_linux_keys) {
        if (key.linux_code == linux_code) return key.position;
    }
    return {};
}

const KeyPosition* xkb_named_position(std::string_view name) {
    for (const NamedKey& key : named_keys) {
        if (name == key.name) return &key.position;
    }
    return nullptr;
}

}  // namespace orvane::screen
