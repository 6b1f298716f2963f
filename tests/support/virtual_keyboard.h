// A keyboard of the test's own on a Wayland compositor (zwp_virtual_keyboard_v1):
// it uploads a pc105 keymap that xkbcommon compiles for a layout, with the XKB key
// names a real keyboard's keymap has, and presses and releases keys named by their
// position names ("AC01", "LFSH", "KPEN") with the modifier state that xkbcommon
// works out sent after each key, as a compositor does for a real keyboard. The
// focused window gets the keys, native or through XWayland. Test thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvane::test {

class VirtualKeyboard {
public:
    // socket: the compositor's socket (a full path, or a name in XDG_RUNTIME_DIR).
    explicit VirtualKeyboard(const std::string& socket, const std::string& layout = "us",
                             const std::string& variant = "");
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // False, with why in error(), when the compositor offers no virtual keyboards,
    // refused this one or the layout did not compile.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Runs a script of space-separated steps, as KeyDriver does: "+NAME" presses the
    // key, "-NAME" releases it, "NAME" presses and releases it; returns once the
    // compositor has taken every event. False (with the step in error()) for a name
    // the keymap does not have or a connection that broke.
    bool run(std::string_view script);

private:
    bool key(const std::string& name, bool down);
    bool fail(const std::string& why);

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::string error_;
};

}  // namespace orvane::test
