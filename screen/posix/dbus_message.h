// Internal to screen/: the D-Bus messages of the session-bus inhibit as bytes: a
// method call with string and uint32 arguments, and what a message that came back
// says about itself. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::screen {

// One argument of a call: a string ('s') or a uint32 ('u').
struct BusArgument {
    char type;
    std::string text;
    std::uint32_t number = 0;
};

BusArgument bus_string(std::string text);
BusArgument bus_uint32(std::uint32_t number);

struct BusCall {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::vector<BusArgument> arguments;
};

// The call as a message in this machine's byte order, with serial (not 0); one that
// wants no reply says so, and gets none.
std::string encode_call(const BusCall& call, std::uint32_t serial, bool reply_wanted = true);

enum class BusMessageType : std::uint8_t { invalid = 0, call = 1, reply = 2, error = 3, signal = 4 };

// A message that came, as far as the inhibit needs it.
struct BusMessage {
    BusMessageType type = BusMessageType::invalid;
    std::uint32_t reply_serial = 0;  // the serial of the call it answers, 0 for none
    std::string signature;           // of the body
    bool big_endian = false;
    std::string_view body;  // points into the bytes it was read from
};

// The length of the message at the front of bytes: 0 while it is still incomplete,
// -1 when the bytes are not a message (or one too long to take).
long long bus_message_length(std::string_view bytes);

// Reads the whole message that bytes hold (bus_message_length long). False when its
// header has a field that can not be read.
bool read_bus_message(std::string_view bytes, BusMessage* message);

// The body's first value, when the body is that one uint32.
bool read_single_uint32(const BusMessage& message, std::uint32_t* value);

}  // namespace orvane::screen
