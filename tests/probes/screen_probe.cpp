// Test program: drives the screen through screen.h, one command per line on
// standard input, one answer line on standard output, so that a test can open
// screens with any arguments and draw while it watches the window from outside.
//   title <hex bytes>            set_window_title             -> ok
//   open <w> <h> <d> <p> <f> <r> open_screen                  -> open <result>
//   draw <row> <col> <fg> <bg> <text>   colours in hex        -> ok
//   busy <row> <col> <fg> <text> <ms>   draws, answers "drawn", then spins for ms
//                                       without giving up the thread -> (after) done
//   bell                         prints byte 7                -> ok
//   key                          poll_key                     -> key <hex> (empty: "key -")
//   lost                         screen_connection_lost       -> lost <0|1>
//   close                        close_screen                 -> closed
//   quit                                                      (exit 0)
#include "screen/screen.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using namespace orvane::screen;

namespace {

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void answer(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "title") {
            std::string hex;
            in >> hex;
            set_window_title(from_hex(hex));
            answer("ok");
        } else if (command == "open") {
            std::int32_t w = 0, h = 0, d = 0, p = 0, f = 0, r = 0;
            in >> w >> h >> d >> p >> f >> r;
            answer("open " + std::to_string(open_screen(w, h, d, p, f, r)));
        } else if (command == "draw" || command == "busy") {
            std::int32_t row = 0, column = 0;
            std::string fg, bg = "0", text;
            in >> row >> column >> fg;
            if (command == "draw") in >> bg;
            in >> text;
            move_cursor(row, column);
            set_colours(static_cast<std::int32_t>(std::stol(fg, nullptr, 16)),
                        static_cast<std::int32_t>(std::stol(bg, nullptr, 16)));
            print_text(text, false);
            if (command == "draw") {
                answer("ok");
                continue;
            }
            int ms = 0;
            in >> ms;
            answer("drawn");
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            volatile unsigned long spin = 0;
            while (std::chrono::steady_clock::now() < end) spin = spin + 1;
            answer("done");
        } else if (command == "bell") {
            print_text("\a", false);
            answer("ok");
        } else if (command == "key") {
            const std::string key = poll_key();
            std::string hex;
            char byte[3];
            for (const char c : key) {
                std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
                hex += byte;
            }
            answer("key " + (hex.empty() ? std::string("-") : hex));
        } else if (command == "lost") {
            answer(std::string("lost ") + (screen_connection_lost() ? "1" : "0"));
        } else if (command == "close") {
            close_screen();
            answer("closed");
        } else if (command == "quit") {
            close_screen();
            return 0;
        } else {
            answer("unknown");
        }
    }
    close_screen();
    return 0;
}
