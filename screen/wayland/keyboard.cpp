// The Wayland keyboard: wl_keyboard's keymap compiled by xkbcommon, each key press
// described to translate_key_down as the X11 keyboard describes an X KeyPress, and
// its text through xkbcommon's compose table. Window thread only.
#include "screen/wayland/keyboard.h"

#include "screen/cp437.h"
#include "screen/key_positions.h"
#include "screen/key_queue.h"
#include "screen/key_translate.h"
#include "screen/utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace orvane::screen {

namespace {

using Clock = std::chrono::steady_clock;

template <auto Free>
struct XkbFree {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};
template <typename T, auto Free>
using XkbHandle = std::unique_ptr<T, XkbFree<Free>>;

// The most repeats handed in one go: a thread held up for a while must not flood
// the 15-entry queue with one key.
constexpr int repeat_burst = 15;

bool is_dead_key(xkb_keysym_t keysym) { return keysym >= 0xFE50 && keysym <= 0xFE93; }

// The one character that xkbcommon gives for the key, or no_character; the three
// places where X differs from a PC layout are answered as the X11 keyboard answers
// them: Shift+Tab types Tab, Delete types nothing, a dead key nothing.
std::int32_t single_character(xkb_keysym_t keysym, std::uint32_t utf32) {
    if (keysym == XKB_KEY_ISO_Left_Tab) return '\t';
    if (keysym == XKB_KEY_Delete || keysym == XKB_KEY_KP_Delete || is_dead_key(keysym)) return no_character;
    if (utf32 == 0 || utf32 > 0x10FFFF) return no_character;
    return static_cast<std::int32_t>(utf32);
}

void queue_text(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) hand_key(cp437_from_unicode(static_cast<std::int32_t>(decode_utf8(text, at))));
}

// The compose table is written for the user's locale; xkbcommon reads it by name.
const char* locale_name() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

struct WaylandKeyboard {
    wl_keyboard* keyboard = nullptr;
    XkbHandle<xkb_context, xkb_context_unref> context;
    XkbHandle<xkb_keymap, xkb_keymap_unref> keymap;
    XkbHandle<xkb_state, xkb_state_unref> state;
    // The same keymap with no modifier but Num Lock: the key's own character.
    XkbHandle<xkb_state, xkb_state_unref> bare;
    XkbHandle<xkb_compose_table, xkb_compose_table_unref> compose_table;
    XkbHandle<xkb_compose_state, xkb_compose_state_unref> compose;
    bool ready = false;  // the compose table asked for, once
    xkb_mod_index_t num_lock = XKB_MOD_INVALID;
    std::array<KeyPosition, 256> positions{};

    bool focused = false;
    bool focus_changed = false;
    bool switch_wanted = false;

    // Repeats: rate per second (0: none) and the delay before the first, as the
    // compositor asks; the key held and when its next repeat is due.
    int repeat_rate = 25;
    int repeat_delay_ms = 600;
    xkb_keycode_t repeating = 0;
    Clock::time_point next_repeat{};
};

namespace {

void build_positions(WaylandKeyboard& keyboard) {
    keyboard.positions.fill({});
    xkb_keymap* keymap = keyboard.keymap.get();
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= last; ++code) {
        const char* name = xkb_keymap_key_get_name(keymap, code);
        const KeyPosition* position = name != nullptr ? xkb_named_position(name) : nullptr;
        // Wayland's keycodes are evdev's: a keymap without the usual names (a
        // virtual keyboard's) still says where the key sits.
        keyboard.positions[code] = position != nullptr ? *position : evdev_position(static_cast<int>(code));
    }
}

void make_compose_state(WaylandKeyboard& keyboard) {
    keyboard.compose.reset();
    if (keyboard.compose_table != nullptr)
        keyboard.compose.reset(xkb_compose_state_new(keyboard.compose_table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
}

void keymap_arrived(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    XkbHandle<xkb_keymap, xkb_keymap_unref> keymap(xkb_keymap_new_from_buffer(
        keyboard.context.get(), static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    munmap(text, size);
    if (keymap == nullptr) return;
    XkbHandle<xkb_state, xkb_state_unref> state(xkb_state_new(keymap.get()));
    XkbHandle<xkb_state, xkb_state_unref> bare(xkb_state_new(keymap.get()));
    if (state == nullptr || bare == nullptr) return;
    keyboard.keymap = std::move(keymap);
    keyboard.state = std::move(state);
    keyboard.bare = std::move(bare);
    keyboard.num_lock = xkb_keymap_mod_get_index(keyboard.keymap.get(), XKB_MOD_NAME_NUM);
    keyboard.repeating = 0;
    build_positions(keyboard);
    make_compose_state(keyboard);
}

void focus_entered(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    keyboard.focused = true;
    keyboard.focus_changed = true;
}

void focus_left(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    keyboard.focused = false;
    keyboard.focus_changed = true;
    keyboard.repeating = 0;
}

bool active(const WaylandKeyboard& keyboard, const char* modifier) {
    return xkb_state_mod_name_is_active(keyboard.state.get(), modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The text of the key press, as the X11 keyboard's input method gives it: none with
// Alt and without Ctrl, none for Delete, Tab for Shift+Tab.
void queue_characters(WaylandKeyboard& keyboard, xkb_keycode_t keycode, xkb_keysym_t keysym, const KeyDown& down) {
    if (down.alt && !down.ctrl) return;
    if (keysym == XKB_KEY_Delete || keysym == XKB_KEY_KP_Delete) return;
    if (keysym == XKB_KEY_ISO_Left_Tab) {
        hand_key('\t');
        return;
    }
    char text[64];
    const int length = xkb_state_key_get_utf8(keyboard.state.get(), keycode, text, sizeof text);
    if (length > 0) queue_text(std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(length), 63)));
}

// One key-down, first press or repeat.
void key_down(WaylandKeyboard& keyboard, xkb_keycode_t keycode) {
    if (keyboard.state == nullptr) return;
    xkb_state* state = keyboard.state.get();
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);

    // A compose sequence (a dead key and the next) is the input method's, as on X11:
    // its keys are no key-downs of their own, and what it composes is text.
    if (keyboard.compose != nullptr &&
        xkb_compose_state_feed(keyboard.compose.get(), keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(keyboard.compose.get())) {
        case XKB_COMPOSE_COMPOSING: return;
        case XKB_COMPOSE_COMPOSED: {
            char text[64];
            const int length = xkb_compose_state_get_utf8(keyboard.compose.get(), text, sizeof text);
            xkb_compose_state_reset(keyboard.compose.get());
            if (length > 0)
                queue_text(std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(length), 63)));
            return;
        }
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(keyboard.compose.get()); return;
        case XKB_COMPOSE_NOTHING: break;
        }
    }

    // The key's own character: no modifier but Num Lock, in the layout group in use.
    const xkb_mod_mask_t num_lock =
        keyboard.num_lock != XKB_MOD_INVALID &&
                xkb_state_mod_index_is_active(state, keyboard.num_lock, XKB_STATE_MODS_LOCKED) > 0
            ? xkb_mod_mask_t{1} << keyboard.num_lock
            : 0;
    xkb_state_update_mask(keyboard.bare.get(), 0, 0, num_lock, 0, 0,
                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));

    const KeyPosition position = keycode < keyboard.positions.size() ? keyboard.positions[keycode] : KeyPosition{};
    KeyDown down;
    down.scan_code = position.scan_code;
    down.extended = position.extended;
    down.shift = active(keyboard, XKB_MOD_NAME_SHIFT);
    down.ctrl = active(keyboard, XKB_MOD_NAME_CTRL);
    down.alt = active(keyboard, XKB_MOD_NAME_ALT);
    down.typed = single_character(keysym, xkb_state_key_get_utf32(state, keycode));
    down.own = single_character(xkb_state_key_get_one_sym(keyboard.bare.get(), keycode),
                                xkb_state_key_get_utf32(keyboard.bare.get(), keycode));
    down.active = keyboard.focused;

    const KeyTranslation translation = translate_key_down(down);
    if (translation.full_screen_switch) {
        keyboard.switch_wanted = true;
        return;
    }
    if (translation.code != 0) hand_key(translation.code);
    if (!translation.drop_characters) queue_characters(keyboard, keycode, keysym, down);
}

void key_changed(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t pressed) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    const xkb_keycode_t keycode = key + 8;
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (keycode == keyboard.repeating) keyboard.repeating = 0;
        return;
    }
    key_down(keyboard, keycode);
    if (keyboard.keymap != nullptr && keyboard.repeat_rate > 0 &&
        xkb_keymap_key_repeats(keyboard.keymap.get(), keycode) != 0) {
        keyboard.repeating = keycode;
        keyboard.next_repeat = Clock::now() + std::chrono::milliseconds(keyboard.repeat_delay_ms);
    } else if (keycode != keyboard.repeating) {
        keyboard.repeating = 0;
    }
}

void modifiers_changed(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                       std::uint32_t locked, std::uint32_t group) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    if (keyboard.state != nullptr) xkb_state_update_mask(keyboard.state.get(), depressed, latched, locked, 0, 0, group);
}

void repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    keyboard.repeat_rate = std::max(rate, 0);
    keyboard.repeat_delay_ms = std::max(delay, 0);
    if (keyboard.repeat_rate == 0) keyboard.repeating = 0;
}

const wl_keyboard_listener keyboard_listener = {
    .keymap = keymap_arrived,
    .enter = focus_entered,
    .leave = focus_left,
    .key = key_changed,
    .modifiers = modifiers_changed,
    .repeat_info = repeat_info,
};

}  // namespace

WaylandKeyboardHandle wayland_keyboard_open(wl_seat* seat) {
    WaylandKeyboardHandle keyboard(new WaylandKeyboard);
    keyboard->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (keyboard->context == nullptr) return nullptr;
    keyboard->keyboard = wl_seat_get_keyboard(seat);
    if (keyboard->keyboard == nullptr) return nullptr;
    wl_keyboard_add_listener(keyboard->keyboard, &keyboard_listener, keyboard.get());
    return keyboard;
}

void WaylandKeyboardClose::operator()(WaylandKeyboard* keyboard) const {
    if (keyboard->keyboard != nullptr) {
        if (wl_keyboard_get_version(keyboard->keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard->keyboard);
        } else {
            wl_keyboard_destroy(keyboard->keyboard);
        }
    }
    delete keyboard;
}

void wayland_keyboard_get_ready(WaylandKeyboard* keyboard) {
    if (keyboard == nullptr || keyboard->ready) return;
    keyboard->ready = true;
    keyboard->compose_table.reset(
        xkb_compose_table_new_from_locale(keyboard->context.get(), locale_name(), XKB_COMPOSE_COMPILE_NO_FLAGS));
    make_compose_state(*keyboard);
    // The table's parsing freed more than the table keeps; the program then sleeps
    // for hours, and the heap's free pages go back to the system now.
    malloc_trim(0);
}

void wayland_keyboard_repeat(WaylandKeyboard* keyboard) {
    if (keyboard == nullptr || keyboard->repeating == 0 || keyboard->repeat_rate <= 0) return;
    const auto now = Clock::now();
    const auto period = std::chrono::microseconds(1'000'000 / keyboard->repeat_rate);
    for (int i = 0; i < repeat_burst && keyboard->repeating != 0 && now >= keyboard->next_repeat; ++i) {
        key_down(*keyboard, keyboard->repeating);
        keyboard->next_repeat += period;
    }
    // Behind by more than a burst: the next repeat is a period from now.
    if (now >= keyboard->next_repeat) keyboard->next_repeat = now + period;
}

int wayland_keyboard_wait_limit(const WaylandKeyboard* keyboard, int timeout_ms) {
    if (keyboard == nullptr || keyboard->repeating == 0 || keyboard->repeat_rate <= 0) return timeout_ms;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(keyboard->next_repeat - Clock::now()).count();
    const int due = static_cast<int>(std::max<long long>(left, 0));
    return timeout_ms < 0 ? due : std::min(timeout_ms, due);
}

bool wayland_keyboard_take_switch(WaylandKeyboard* keyboard) {
    if (keyboard == nullptr) return false;
    return std::exchange(keyboard->switch_wanted, false);
}

bool wayland_keyboard_focused(WaylandKeyboard* keyboard, bool& changed) {
    changed = false;
    if (keyboard == nullptr) return false;
    changed = std::exchange(keyboard->focus_changed, false);
    return keyboard->focused;
}

}  // namespace orvane::screen
