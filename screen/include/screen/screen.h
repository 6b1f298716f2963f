// The screen and keyboard facility as the application sees it: one window with a
// framebuffer, a text grid of 8 by 8 cells drawn into it, and the key queue that the
// window fills. This is the only screen header that app/ includes.
//
// Every operation here is called from the application thread, except where
// close_request_waiting and close_screen say that another thread may call it. The
// window itself lives on a thread of its own (started by open_screen, ended by
// close_screen).
// Operations that can be refused return 0 when done and 1 when refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::screen {

// The key-queue code of a key without a character, the extended code x: poll_key
// returns it as the two bytes 255 and x.
constexpr std::int32_t extended_key(std::uint8_t code) { return code * 256 + 255; }

// The key code that a close request (close button, Alt+F4, a termination signal)
// puts into the key queue: extended code 107, so poll_key returns "\xFF\x6B".
inline constexpr std::int32_t close_request = extended_key(107);

// Stores the caption (Windows-1252 bytes, at most 127 kept). When a screen is open
// the window takes it before this returns. Must not be called under the screen lock.
void set_window_title(std::string_view title);

// Opens the window with a width by height framebuffer. depth: 8, 15, 16, 24 or 32;
// pages below 1 mean 1; flags: 1 full screen at once, 4 no full-screen switch.
// Returns once the window is ready (0) or every back-end has refused (1).
int open_screen(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t pages, std::int32_t flags,
                std::int32_t refresh_rate);

// Stops the window thread, destroys the window and gives the screen saver back.
// Does nothing when no screen is open, so it is safe as an exit clean-up. An X
// server that does not take the window down within half a second is left to it.
// Another thread may call it once the application thread will touch the screen no
// more (the drive watchdog's last step, while the application thread is held in a
// drive that does not answer).
void close_screen();

// As close_screen, for a process that ends as soon as this returns: the window goes
// and the display mode, the screen saver and the connection are given back as
// there, but what only this process would see undone (the memory of the input
// method and of the pictures, the window thread's own last steps) is left to the
// process's end, which is quicker about it. The screen can not be opened again.
void close_screen_for_exit();

// Text layer. Positions are 1-based, row first; 0 keeps that coordinate.
int move_cursor(std::int32_t row, std::int32_t column);
// Colours are 0xRRGGBB; a negative argument keeps that colour.
void set_colours(std::int32_t foreground, std::int32_t background);
// Draws the bytes (code page 437); newline adds a carriage return and line feed.
void print_text(std::string_view text, bool newline);

// UTF-8 text (a folder's path) as the code page 437 bytes that print_text shows
// one cell each: a character that code page 437 lacks, or a control character that
// print_text would act on (a line end, the bell), becomes a question mark.
std::string code_page_437_from_utf8(std::string_view text);

// Removes the oldest key-queue entry and returns it as 0, 1 or 2 bytes (255 then
// the extended code for a key without a character). Never waits.
std::string poll_key();

// True when the polls to come would end the program's main loop: a close order is
// waiting, or the key queue holds an entry that polls as a non-empty key string.
// Removes nothing and never waits (while the window thread is busy with the queue,
// only the close orders are looked at). The one operation that another thread may
// call, while the application thread neither opens nor closes the screen, polls
// nor pauses; the application's watchdog of a drive that does not answer calls it.
bool close_request_waiting();

// Sleeps: -1 until a key arrives, 1 to 99 ms in one piece, 100 ms or more in
// 50 ms steps that end early when a key arrives; anything else returns at once.
void pause(std::int32_t milliseconds);

// Sleeps until the key queue holds an entry, a close request is waiting, or the
// milliseconds have passed (negative: no limit). Removes nothing: the next
// poll_key takes what ended it.
void wait_for_key(std::int32_t milliseconds);

// True once the window system's connection has been lost while a screen was open:
// the program should then end with exit code 1 after the work under way.
bool screen_connection_lost();

}  // namespace orvane::screen
