#include "tests/support/key_driver.h"

#include "tests/support/child_process.h"

#include <X11/Xlib.h>

#include <cstring>
#include <vector>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>

namespace orvane::test {

KeyDriver::KeyDriver(Display* display) : display_(display) {
    XkbDescPtr desc = XkbGetMap(display_, 0, XkbUseCoreKbd);
    if (desc == nullptr) return;
    if (XkbGetNames(display_, XkbKeyNamesMask, desc) == Success && desc->names != nullptr &&
        desc->names->keys != nullptr) {
        for (int code = desc->min_key_code; code <= desc->max_key_code && code < 256; ++code) {
            std::memcpy(names_[static_cast<std::size_t>(code)].data(), desc->names->keys[code].name, 4);
        }
    }
    XkbFreeKeyboard(desc, 0, True);
}

KeyCode KeyDriver::keycode(std::string_view name) const {
    if (name.empty() || name.size() > 4) return 0;
    for (std::size_t code = 8; code < names_.size(); ++code) {
        const auto& stored = names_[code];
        const std::size_t length = strnlen(stored.data(), 4);
        if (std::string_view(stored.data(), length) == name) return static_cast<KeyCode>(code);
    }
    return 0;
}

bool KeyDriver::run(std::string_view script) {
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find(' ', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view step = script.substr(start, end - start);
        start = end + 1;
        if (step.empty()) continue;
        const char how = step.front();
        const std::string_view name = (how == '+' || how == '-') ? step.substr(1) : step;
        const KeyCode code = keycode(name);
        if (code == 0) {
            error_ = "no key named " + std::string(name);
            return false;
        }
        if (how != '-') XTestFakeKeyEvent(display_, code, True, CurrentTime);
        if (how != '+') XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    XSync(display_, False);
    return true;
}

bool set_keymap(const std::string& display_name, const std::string& arguments) {
    std::vector<std::string> words = {"setxkbmap", "-display", display_name};
    std::size_t start = 0;
    while (start < arguments.size()) {
        std::size_t end = arguments.find(' ', start);
        if (end == std::string::npos) end = arguments.size();
        if (end > start) words.push_back(arguments.substr(start, end - start));
        start = end + 1;
    }
    return run(words).exit_code == 0;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

}  // namespace orvane::test
