// Internal to screen/: a private connection to the session bus for the inhibit,
// kept for as long as the inhibit lasts (the desktop drops an inhibit whose
// connection goes). Every wait ends at a deadline, so a hung bus holds nobody long.
// One thread at a time.
#pragma once

#include "screen/posix/dbus_message.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::screen {

using BusDeadline = std::chrono::steady_clock::time_point;

class BusConnection {
public:
    // Connects to the first socket of DBUS_SESSION_BUS_ADDRESS that takes the
    // connection, authenticates as this user (EXTERNAL) and says Hello, all before
    // deadline. Empty without a usable address or on any failure.
    static std::unique_ptr<BusConnection> open_session(BusDeadline deadline);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Sends call and waits until deadline for its answer: true with the reply
    // message's bytes in reply, false on an error reply, a timeout or a broken
    // connection. Messages that answer nothing of ours (the bus's signals) are passed
    // over.
    bool call(const BusCall& call, BusDeadline deadline, std::string* reply);
    // Sends call, which wants no answer, by deadline; false when it did not go.
    bool send(const BusCall& call, BusDeadline deadline);

private:
    explicit BusConnection(int fd) : fd_(fd) {}
    bool send_all(std::string_view bytes, BusDeadline deadline);
    bool receive(BusDeadline deadline);  // more bytes into received_
    bool authenticate(BusDeadline deadline);

    int fd_;
    std::uint32_t next_serial_ = 1;
    std::string received_;
};

}  // namespace orvane::screen
