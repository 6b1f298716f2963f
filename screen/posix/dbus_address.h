// Internal to screen/: a D-Bus address (DBUS_SESSION_BUS_ADDRESS) read as the Unix
// sockets that the session-bus inhibit may connect to. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::screen {

struct BusSocket {
    std::string name;  // the socket's path, or its name in the abstract namespace
    bool abstract = false;
};

// The Unix sockets that address names (unix:path=, unix:abstract=), in its order,
// their values unescaped. Empty when the address is malformed, and when any of its
// entries would start a bus of its own (autolaunch:): a program that only wants to
// be polite to the desktop must not. Other transports (tcp:, and the ones only a
// server listens on) are left out.
std::vector<BusSocket> bus_sockets(std::string_view address);

}  // namespace orvane::screen
