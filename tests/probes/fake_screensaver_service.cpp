// A stand-in for the desktop's screen-saver services on a test's own session bus.
// It owns the bus names its mode asks for, answers the inhibit calls and writes one
// tab-separated line per event to the log file, each line flushed before the call
// is answered, so a caller that has its answer finds the line already there:
//   Inhibit <sender> <application> <reason> <cookie>
//   UnInhibit <sender> <cookie>
//   GnomeInhibit <sender> <app_id> <toplevel_xid> <reason> <flags> <cookie>
//   GnomeUninhibit <sender> <cookie>
//   Gone <sender>                     (a caller's connection closed)
// Prints "ready" on stdout once its names are owned.
// Usage: fake_screensaver_service <log> freedesktop|gnome|freedesktop-error|silent
//   freedesktop-error: both names, the freedesktop Inhibit answered with an error
//   silent: the freedesktop name, never answering its Inhibit
#include <cstdio>
#include <cstring>
#include <dbus/dbus.h>
#include <set>
#include <string>

namespace {

FILE* g_log = nullptr;
std::set<std::string> g_callers;
dbus_uint32_t g_next_cookie = 41;

void log_line(const std::string& line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

void reply_cookie(DBusConnection* bus, DBusMessage* call, dbus_uint32_t cookie) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
}

void reply_empty(DBusConnection* bus, DBusMessage* call) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
}

void reply_error(DBusConnection* bus, DBusMessage* call, const char* text) {
    DBusMessage* reply = dbus_message_new_error(call, DBUS_ERROR_NOT_SUPPORTED, text);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
}

bool is_call(DBusMessage* m, const char* path, const char* interface, const char* member) {
    return dbus_message_is_method_call(m, interface, member) && dbus_message_has_path(m, path);
}

void handle(DBusConnection* bus, DBusMessage* m, const std::string& mode) {
    const char* sender_text = dbus_message_get_sender(m);
    const std::string sender = sender_text ? sender_text : "?";
    DBusError error;
    dbus_error_init(&error);

    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        if (dbus_message_get_args(m, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                                  &new_owner, DBUS_TYPE_INVALID) &&
            new_owner[0] == '\0' && g_callers.erase(name) > 0) {
            log_line(std::string("Gone\t") + name);
        }
    } else if (is_call(m, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit")) {
        const char* application = nullptr;
        const char* reason = nullptr;
        if (!dbus_message_get_args(m, &error, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                   DBUS_TYPE_INVALID)) {
            log_line("BadInhibit\t" + sender);
            reply_error(bus, m, "bad arguments");
        } else if (mode == "silent") {
            log_line("IgnoredInhibit\t" + sender);
        } else if (mode == "freedesktop-error") {
            log_line("RefusedInhibit\t" + sender);
            reply_error(bus, m, "use the session manager");
        } else {
            g_callers.insert(sender);
            const dbus_uint32_t cookie = g_next_cookie++;
            log_line("Inhibit\t" + sender + "\t" + application + "\t" + reason + "\t" + std::to_string(cookie));
            reply_cookie(bus, m, cookie);
        }
    } else if (is_call(m, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit")) {
        dbus_uint32_t cookie = 0;
        dbus_message_get_args(m, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        log_line("UnInhibit\t" + sender + "\t" + std::to_string(cookie));
        reply_empty(bus, m);
    } else if (is_call(m, "/org/gnome/SessionManager", "org.gnome.SessionManager", "Inhibit")) {
        const char* app_id = nullptr;
        dbus_uint32_t xid = 0;
        const char* reason = nullptr;
        dbus_uint32_t flags = 0;
        if (!dbus_message_get_args(m, &error, DBUS_TYPE_STRING, &app_id, DBUS_TYPE_UINT32, &xid, DBUS_TYPE_STRING,
                                   &reason, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID)) {
            log_line("BadGnomeInhibit\t" + sender);
            reply_error(bus, m, "bad arguments");
        } else {
            g_callers.insert(sender);
            const dbus_uint32_t cookie = g_next_cookie++;
            log_line("GnomeInhibit\t" + sender + "\t" + app_id + "\t" + std::to_string(xid) + "\t" + reason + "\t" +
                     std::to_string(flags) + "\t" + std::to_string(cookie));
            reply_cookie(bus, m, cookie);
        }
    } else if (is_call(m, "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit")) {
        dbus_uint32_t cookie = 0;
        dbus_message_get_args(m, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        log_line("GnomeUninhibit\t" + sender + "\t" + std::to_string(cookie));
        reply_empty(bus, m);
    } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        DBusMessage* reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
}

bool own(DBusConnection* bus, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    const int result = dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <log> freedesktop|gnome|freedesktop-error|silent\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    g_log = std::fopen(argv[1], "a");
    if (g_log == nullptr) return 1;

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "fake_screensaver_service: %s\n", error.message);
        return 1;
    }
    const bool freedesktop = mode != "gnome";
    const bool gnome = mode == "gnome" || mode == "freedesktop-error";
    if ((freedesktop && !own(bus, "org.freedesktop.ScreenSaver")) || (gnome && !own(bus, "org.gnome.SessionManager"))) {
        std::fprintf(stderr, "fake_screensaver_service: could not own its names\n");
        return 1;
    }
    dbus_bus_add_match(bus, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'", &error);
    dbus_error_free(&error);
    std::printf("ready\n");
    std::fflush(stdout);

    while (dbus_connection_read_write(bus, -1)) {
        while (DBusMessage* m = dbus_connection_pop_message(bus)) {
            handle(bus, m, mode);
            dbus_message_unref(m);
        }
        dbus_connection_flush(bus);
    }
    return 0;
}
