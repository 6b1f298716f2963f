// The desktop's screen-saver inhibit over the session bus. The connection is
// private to this file and used by one thread at a time.
#include "screen/posix/dbus_inhibit.h"

#include "screen/posix/dbus_connection.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace orvane::screen {

struct DesktopInhibit {
    std::unique_ptr<BusConnection> connection;
    const char* service;  // the bus name that took the request
    const char* path;
    const char* uninhibit;  // the method that takes it back
    std::uint32_t cookie;
};

namespace {

// Connecting, greeting the bus and making the request together may take at most
// this long, and so may taking it back: a hung bus or desktop must not hold up the
// window or the program's end.
constexpr auto budget = std::chrono::milliseconds(1000);

constexpr const char* application = "Orvane";
constexpr const char* app_id = "orvane";
constexpr const char* reason = "Keeping the drive awake";
// The session manager's flag for "idle": keeps the session from being marked idle,
// which is what starts its screen saver.
constexpr std::uint32_t inhibit_idle = 8;

constexpr const char* freedesktop = "org.freedesktop.ScreenSaver";
constexpr const char* freedesktop_path = "/org/freedesktop/ScreenSaver";
constexpr const char* gnome = "org.gnome.SessionManager";
constexpr const char* gnome_path = "/org/gnome/SessionManager";

// Calls Inhibit on service (the bus name and the interface, at path) and reads the
// cookie of its answer. An error answer is the normal way of learning that a
// service is not there.
bool request_inhibit(BusConnection& connection, BusDeadline deadline, const char* service, const char* path,
                     std::vector<BusArgument> arguments, std::uint32_t* cookie) {
    std::string reply;
    if (!connection.call({service, path, service, "Inhibit", std::move(arguments)}, deadline, &reply)) return false;
    BusMessage message;
    return read_bus_message(reply, &message) && read_single_uint32(message, cookie);
}

}  // namespace

DesktopInhibitHandle inhibit_desktop_saver(unsigned long window) {
    const BusDeadline deadline = std::chrono::steady_clock::now() + budget;
    std::unique_ptr<BusConnection> connection = BusConnection::open_session(deadline);
    if (connection == nullptr) return nullptr;

    std::uint32_t cookie = 0;
    // X resource ids have 29 bits, so the window id always fits the uint32 argument.
    const auto toplevel_xid = static_cast<std::uint32_t>(window);
    // GNOME's session does not answer the freedesktop name (or answers it with an
    // error), so its own session manager is the second choice.
    const char* service = nullptr;
    if (request_inhibit(*connection, deadline, freedesktop, freedesktop_path,
                        {bus_string(application), bus_string(reason)}, &cookie)) {
        service = freedesktop;
    } else if (request_inhibit(
                   *connection, deadline, gnome, gnome_path,
                   {bus_string(app_id), bus_uint32(toplevel_xid), bus_string(reason), bus_uint32(inhibit_idle)},
                   &cookie)) {
        service = gnome;
    }
    // Without a record the connection closes here, and closing it ends any inhibit
    // that was made on it.
    if (service == nullptr) return nullptr;
    const bool ours = service == freedesktop;
    return DesktopInhibitHandle(new (std::nothrow)
                                    DesktopInhibit{std::move(connection), service, ours ? freedesktop_path : gnome_path,
                                                   ours ? "UnInhibit" : "Uninhibit", cookie});
}

void DesktopUninhibit::operator()(DesktopInhibit* inhibit) const {
    // The bus hands on what a connection sent before it tells the desktop that the
    // connection has gone, so the request is taken back before the close ends it;
    // waiting for the answer would only hold up the window's close and the
    // program's end.
    inhibit->connection->send(
        {inhibit->service, inhibit->path, inhibit->service, inhibit->uninhibit, {bus_uint32(inhibit->cookie)}},
        std::chrono::steady_clock::now() + budget);
    delete inhibit;
}

}  // namespace orvane::screen
