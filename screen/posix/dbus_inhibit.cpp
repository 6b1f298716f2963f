// The desktop's screen-saver inhibit over the session bus (libdbus-1). The
// connection is private to this file and used by one thread at a time.
#include "screen/posix/dbus_inhibit.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <new>

namespace orvane::screen {

struct DesktopInhibit {
    DBusConnection* connection;
    const char* service;  // the bus name that took the request
    const char* path;
    const char* interface;
    const char* uninhibit;  // the method that takes it back
    dbus_uint32_t cookie;
};

namespace {

// Connecting, greeting the bus and making the request together may take at most
// this long, and so may taking it back: a hung bus or desktop must not hold up the
// window or the program's end.
constexpr int kBudgetMs = 1000;

constexpr const char* kApplication = "Orvane";
constexpr const char* kAppId = "orvane";
constexpr const char* kReason = "Keeping the drive awake";
// The session manager's flag for "idle": keeps the session from being marked idle,
// which is what starts its screen saver.
constexpr dbus_uint32_t kInhibitIdle = 8;

class Budget {
public:
    Budget() : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs)) {}
    // Milliseconds left, 0 when spent.
    int left() const {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// Sends call (consumed) and returns its reply, or nullptr on any error, error reply
// or timeout. Errors are the normal way of learning that a service is not there.
DBusMessage* call(DBusConnection* connection, DBusMessage* call_message, int timeout_ms) {
    if (call_message == nullptr) return nullptr;
    DBusMessage* reply = nullptr;
    if (timeout_ms > 0) {
        DBusError error;
        dbus_error_init(&error);
        reply = dbus_connection_send_with_reply_and_block(connection, call_message, timeout_ms, &error);
        dbus_error_free(&error);
    }
    dbus_message_unref(call_message);
    return reply;
}

// Reads the single uint32 a successful Inhibit returns.
bool take_cookie(DBusMessage* reply, dbus_uint32_t* cookie) {
    if (reply == nullptr) return false;
    DBusError error;
    dbus_error_init(&error);
    const bool ok = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, cookie, DBUS_TYPE_INVALID) != 0;
    dbus_error_free(&error);
    dbus_message_unref(reply);
    return ok;
}

// An "autolaunch:" address would have libdbus start a bus of its own through
// dbus-launch: a program that only wants to be polite to the desktop must not.
bool address_is_usable(const char* address) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_parse_address(address, &entries, &count, &error)) {
        dbus_error_free(&error);
        return false;
    }
    bool usable = count > 0;
    for (int i = 0; i < count; ++i) {
        const char* method = dbus_address_entry_get_method(entries[i]);
        if (method == nullptr || std::strcmp(method, "autolaunch") == 0) usable = false;
    }
    dbus_address_entries_free(entries);
    return usable;
}

// Opens a private connection to the session bus and says Hello within the budget.
// dbus_bus_get_private would autolaunch a bus when the address is unset and
// dbus_bus_register waits the library's default 25 s; neither is wanted here.
DBusConnection* connect_session_bus(const Budget& budget) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || address[0] == '\0' || !address_is_usable(address)) return nullptr;

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address, &error);
    dbus_error_free(&error);
    if (connection == nullptr) return nullptr;
    // A bus that goes away must never end the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);

    DBusMessage* hello =
        call(connection, dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
             budget.left());
    if (hello == nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    dbus_message_unref(hello);
    return connection;
}

// Calls Inhibit on service (the bus name and the interface, at path) with the
// arguments that append_arguments adds, and reads the cookie of its answer.
template <typename AppendArguments>
bool request_inhibit(DBusConnection* connection, const Budget& budget, const char* service, const char* path,
                     AppendArguments append_arguments, dbus_uint32_t* cookie) {
    DBusMessage* message = dbus_message_new_method_call(service, path, service, "Inhibit");
    if (message == nullptr) return false;
    if (!append_arguments(message)) {
        dbus_message_unref(message);
        return false;
    }
    return take_cookie(call(connection, message, budget.left()), cookie);
}

bool inhibit_freedesktop(DBusConnection* connection, const Budget& budget, dbus_uint32_t* cookie) {
    const char* application = kApplication;
    const char* reason = kReason;
    return request_inhibit(
        connection, budget, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        [&](DBusMessage* message) {
            return dbus_message_append_args(message, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                            DBUS_TYPE_INVALID) != 0;
        },
        cookie);
}

bool inhibit_gnome(DBusConnection* connection, const Budget& budget, unsigned long window, dbus_uint32_t* cookie) {
    const char* app_id = kAppId;
    const char* reason = kReason;
    // X resource ids have 29 bits, so the window id always fits the uint32 argument.
    const dbus_uint32_t toplevel_xid = static_cast<dbus_uint32_t>(window);
    const dbus_uint32_t flags = kInhibitIdle;
    return request_inhibit(
        connection, budget, "org.gnome.SessionManager", "/org/gnome/SessionManager",
        [&](DBusMessage* message) {
            return dbus_message_append_args(message, DBUS_TYPE_STRING, &app_id, DBUS_TYPE_UINT32, &toplevel_xid,
                                            DBUS_TYPE_STRING, &reason, DBUS_TYPE_UINT32, &flags,
                                            DBUS_TYPE_INVALID) != 0;
        },
        cookie);
}

}  // namespace

DesktopInhibitHandle inhibit_desktop_saver(unsigned long window) {
    const Budget budget;
    DBusConnection* connection = connect_session_bus(budget);
    if (connection == nullptr) return nullptr;

    dbus_uint32_t cookie = 0;
    DesktopInhibitHandle inhibit;
    // GNOME's session does not answer the freedesktop name (or answers it with an
    // error), so its own session manager is the second choice.
    if (inhibit_freedesktop(connection, budget, &cookie)) {
        inhibit.reset(new (std::nothrow)
                          DesktopInhibit{connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                         "org.freedesktop.ScreenSaver", "UnInhibit", cookie});
    } else if (inhibit_gnome(connection, budget, window, &cookie)) {
        inhibit.reset(new (std::nothrow)
                          DesktopInhibit{connection, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                         "org.gnome.SessionManager", "Uninhibit", cookie});
    }
    // Without a record the connection closes here, and closing it ends any inhibit
    // that was made on it.
    if (inhibit == nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    return inhibit;
}

void DesktopUninhibit::operator()(DesktopInhibit* inhibit) const {
    DBusMessage* message =
        dbus_message_new_method_call(inhibit->service, inhibit->path, inhibit->interface, inhibit->uninhibit);
    if (message != nullptr &&
        !dbus_message_append_args(message, DBUS_TYPE_UINT32, &inhibit->cookie, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        message = nullptr;
    }
    // Waiting for the answer (within the budget) makes sure the request is taken back
    // before the connection closes; should it not arrive, the close ends it anyway.
    DBusMessage* reply = call(inhibit->connection, message, Budget().left());
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_connection_close(inhibit->connection);
    dbus_connection_unref(inhibit->connection);
    delete inhibit;
}

}  // namespace orvane::screen
