// Real key events through XTEST, named by the XKB names of the key positions
// ("AC01", "LFSH", "KPEN"), so that a script means the same keys on every layout.
// Test thread only.
#pragma once

#include "tests/support/x_types.h"

#include <array>
#include <string>
#include <string_view>

namespace orvane::test {

class KeyDriver {
public:
    // display: the test's own connection to the server under test.
    explicit KeyDriver(Display* display);

    // Runs a script of space-separated steps: "+NAME" presses the key, "-NAME"
    // releases it, "NAME" presses and releases it. Returns false (with the step in
    // error()) for a name the server's keyboard does not have.
    bool run(std::string_view script);
    const std::string& error() const { return error_; }

    // The keycode of an XKB key name, or 0.
    KeyCode keycode(std::string_view name) const;

private:
    Display* display_;
    std::array<std::array<char, 4>, 256> names_{};
    std::string error_;
};

// Runs setxkbmap with the space-separated arguments ("-layout de") against the
// server and waits for it; false on failure.
bool set_keymap(const std::string& display_name, const std::string& arguments);

// The bytes as lower-case hex digits, two a byte: how the probes spell key strings.
std::string hex(const std::string& bytes);

}  // namespace orvane::test
