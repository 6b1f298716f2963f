// The session-bus connection: a Unix socket, the SASL exchange (a nul byte, then
// "AUTH EXTERNAL <the uid in hex>", "OK <guid>", "BEGIN"), Hello, and method calls
// answered by serial. The socket never blocks: every wait is a poll until the
// deadline. Nothing here raises SIGPIPE (send with MSG_NOSIGNAL).
#include "screen/posix/dbus_connection.h"

#include "screen/posix/dbus_address.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::screen {

namespace {

int ms_until(BusDeadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 60000)) : 0;
}

bool wait_for(int fd, short events, BusDeadline deadline) {
    for (;;) {
        pollfd ready{fd, events, 0};
        const int got = poll(&ready, 1, ms_until(deadline));
        if (got > 0) return (ready.revents & (events | POLLHUP | POLLERR)) != 0;
        if (got == 0 || errno != EINTR) return false;
    }
}

// A socket connected to name, or -1. A listener whose queue is full (a stopped
// daemon under many callers) is a failure, not a wait.
int connect_socket(const BusSocket& socket_name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = socket_name.abstract ? 1 : 0;
    if (socket_name.name.empty() || socket_name.name.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, socket_name.name.data(), socket_name.name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket_name.name.size() + (offset ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string hex(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

const BusCall hello{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}};

}  // namespace

std::unique_ptr<BusConnection> BusConnection::open_session(BusDeadline deadline) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return nullptr;
    for (const BusSocket& socket_name : bus_sockets(address)) {
        const int fd = connect_socket(socket_name);
        if (fd < 0) continue;
        std::unique_ptr<BusConnection> connection(new BusConnection(fd));
        // The first socket that takes the connection is the bus, as for libdbus.
        std::string reply;
        if (!connection->authenticate(deadline) || !connection->call(hello, deadline, &reply)) return nullptr;
        return connection;
    }
    return nullptr;
}

BusConnection::~BusConnection() { close(fd_); }

bool BusConnection::send_all(std::string_view bytes, BusDeadline deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

bool BusConnection::receive(BusDeadline deadline) {
    for (;;) {
        char buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            received_.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLIN, deadline)) continue;
        return false;  // closed, broken, or the deadline passed
    }
}

bool BusConnection::authenticate(BusDeadline deadline) {
    // The nul byte goes first, alone: on some systems the server reads the
    // credentials from it.
    if (!send_all(std::string_view("\0", 1), deadline)) return false;
    if (!send_all("AUTH EXTERNAL " + hex(std::to_string(getuid())) + "\r\n", deadline)) return false;
    std::size_t end = std::string::npos;
    while ((end = received_.find("\r\n")) == std::string::npos) {
        // A line longer than this is no answer of a bus.
        if (received_.size() > 4096 || !receive(deadline)) return false;
    }
    const bool accepted = received_.compare(0, 3, "OK ") == 0;
    received_.erase(0, end + 2);
    return accepted && send_all("BEGIN\r\n", deadline);
}

bool BusConnection::send(const BusCall& call, BusDeadline deadline) {
    return send_all(encode_call(call, next_serial_++, false), deadline);
}

bool BusConnection::call(const BusCall& call, BusDeadline deadline, std::string* reply) {
    const std::uint32_t serial = next_serial_++;
    if (!send_all(encode_call(call, serial), deadline)) return false;
    for (;;) {
        const long long length = bus_message_length(received_);
        if (length < 0) return false;
        if (length == 0) {
            if (!receive(deadline)) return false;
            continue;
        }
        std::string message = received_.substr(0, static_cast<std::size_t>(length));
        received_.erase(0, static_cast<std::size_t>(length));
        BusMessage read;
        if (!read_bus_message(message, &read) || read.reply_serial != serial) continue;
        if (read.type == BusMessageType::reply) {
            *reply = std::move(message);
            return true;
        }
        if (read.type == BusMessageType::error) return false;
    }
}

}  // namespace orvane::screen
