#include "tests/support/virtual_keyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace orvane::test {

struct VirtualKeyboard::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_mod_mask_t sent[4] = {};  // depressed, latched, locked, group last sent

    ~Connection() {
        if (state != nullptr) xkb_state_unref(state);
        if (keymap != nullptr) xkb_keymap_unref(keymap);
        if (context != nullptr) xkb_context_unref(context);
        if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat != nullptr) wl_seat_destroy(seat);
        if (registry != nullptr) wl_registry_destroy(registry);
        if (display != nullptr) {
            wl_display_roundtrip(display);
            wl_display_disconnect(display);
        }
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr)
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            self->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static const wl_registry_listener registry_listener;
};

const wl_registry_listener VirtualKeyboard::Connection::registry_listener = {global, global_remove};

namespace {

std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

VirtualKeyboard::VirtualKeyboard(const std::string& socket, const std::string& layout, const std::string& variant)
    : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.display = wl_display_connect(socket.c_str());
    if (c.display == nullptr) {
        fail("no connection to the compositor at " + socket);
        return;
    }
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &Connection::registry_listener, &c);
    wl_display_roundtrip(c.display);
    if (c.seat == nullptr || c.manager == nullptr) {
        fail("the compositor offers no seat or no zwp_virtual_keyboard_manager_v1");
        return;
    }

    c.context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names = {"evdev", "pc105", layout.c_str(), variant.c_str(), ""};
    if (c.context != nullptr) c.keymap = xkb_keymap_new_from_names(c.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (c.keymap == nullptr) {
        fail("xkbcommon did not compile the layout " + layout);
        return;
    }
    c.state = xkb_state_new(c.keymap);
    char* text = xkb_keymap_get_as_string(c.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (c.state == nullptr || text == nullptr) {
        std::free(text);
        fail("xkbcommon gave no keymap text");
        return;
    }
    // The keymap goes over as a file the compositor maps, with its final NUL.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("orvane-test-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) close(fd);
        fail("the keymap could not be written");
        return;
    }
    c.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.manager, c.seat);
    zwp_virtual_keyboard_v1_keymap(c.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    close(fd);
    if (wl_display_roundtrip(c.display) < 0) fail("the compositor refused the virtual keyboard");
}

VirtualKeyboard::~VirtualKeyboard() = default;

bool VirtualKeyboard::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

bool VirtualKeyboard::key(const std::string& name, bool down) {
    Connection& c = *connection_;
    const xkb_keycode_t code = xkb_keymap_key_by_name(c.keymap, name.c_str());
    if (code == XKB_KEYCODE_INVALID) return fail("no key " + name + " in the keymap");
    // Wayland's key numbers are the kernel's: XKB's less 8.
    zwp_virtual_keyboard_v1_key(c.keyboard, now_ms(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(c.state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    const xkb_mod_mask_t now[4] = {xkb_state_serialize_mods(c.state, XKB_STATE_MODS_DEPRESSED),
                                   xkb_state_serialize_mods(c.state, XKB_STATE_MODS_LATCHED),
                                   xkb_state_serialize_mods(c.state, XKB_STATE_MODS_LOCKED),
                                   xkb_state_serialize_layout(c.state, XKB_STATE_LAYOUT_EFFECTIVE)};
    if (std::memcmp(now, c.sent, sizeof now) != 0) {
        zwp_virtual_keyboard_v1_modifiers(c.keyboard, now[0], now[1], now[2], now[3]);
        std::memcpy(c.sent, now, sizeof now);
    }
    return true;
}

bool VirtualKeyboard::run(std::string_view script) {
    if (!ok()) return false;
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t end = std::min(script.find(' ', at), script.size());
        const std::string_view step = script.substr(at, end - at);
        at = end + 1;
        if (step.empty()) continue;
        if (step[0] == '+' || step[0] == '-') {
            if (!key(std::string(step.substr(1)), step[0] == '+')) return false;
        } else if (!key(std::string(step), true) || !key(std::string(step), false)) {
            return false;
        }
    }
    if (wl_display_roundtrip(connection_->display) < 0) return fail("the connection to the compositor broke");
    return true;
}

}  // namespace orvane::test
