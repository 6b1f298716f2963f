#include "tests/support/display_proxy.h"

#include "tests/support/unix_listener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one side, to be written to the other once due.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

// One direction of a client's connection.
struct Flow {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool blocked = false;  // the last write would have waited: poll for room
    bool ended = false;    // from has closed
};

// Cuts the server's stream to a client into whole messages, so that the events of one
// type can be left out: first the connection set-up's answer (8 bytes and a length
// in 4-byte words), then messages of 32 bytes, replies and generic events (35) with
// a further length in 4-byte words. Lengths are in the client's byte order.
class EventFilter {
public:
    std::string pass(std::string_view bytes, bool little_endian, int dropped_type, std::atomic<long>& dropped) {
        carry_.append(bytes);
        std::string out;
        std::size_t at = 0;
        for (;;) {
            const std::size_t left = carry_.size() - at;
            std::size_t total = 0;
            if (!set_up_) {
                if (left < 8) break;
                total = 8 + 4 * static_cast<std::size_t>(number(at + 6, 2, little_endian));
            } else {
                if (left < 32) break;
                const int type = static_cast<unsigned char>(carry_[at]);
                total = 32;
                if (type == 1 || (type & 0x7F) == 35)
                    total += 4 * static_cast<std::size_t>(number(at + 4, 4, little_endian));
            }
            if (left < total) break;
            const int type = static_cast<unsigned char>(carry_[at]);
            if (set_up_ && type >= 2 && (type & 0x7F) == dropped_type) {
                ++dropped;
            } else {
                out.append(carry_, at, total);
            }
            set_up_ = true;
            at += total;
        }
        carry_.erase(0, at);
        return out;
    }

private:
    std::uint32_t number(std::size_t at, int size, bool little_endian) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(carry_[at + static_cast<std::size_t>(i)]);
            const int shift = little_endian ? 8 * i : 8 * (size - 1 - i);
            value |= static_cast<std::uint32_t>(byte) << shift;
        }
        return value;
    }

    std::string carry_;
    bool set_up_ = false;
};

// A client's connection and the proxy's own to the server.
struct Link {
    int client = -1;
    int server = -1;
    Flow up;    // client to server
    Flow down;  // server to client
    bool little_endian = true;
    bool order_known = false;
    EventFilter filter;
    bool dead = false;

    Link(int client_fd, int server_fd) : client(client_fd), server(server_fd) {
        up.from = down.to = client;
        up.to = down.from = server;
    }
    ~Link() {
        close(client);
        close(server);
    }
};

// Writes what is due; false when the other side has gone.
bool write_due(Flow& flow, Clock::time_point now) {
    while (!flow.blocked && !flow.queue.empty() && flow.queue.front().due <= now) {
        Chunk& chunk = flow.queue.front();
        const ssize_t n = send(flow.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                flow.blocked = true;
                break;
            }
            if (errno == EINTR) continue;
            return false;
        }
        chunk.sent += static_cast<std::size_t>(n);
        if (chunk.sent == chunk.bytes.size()) flow.queue.pop_front();
    }
    return !(flow.ended && flow.queue.empty());
}

int connect_to_server(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

DisplayProxy::DisplayProxy(const std::string& server_display, const Options& options) : options_(options) {
    std::string number = server_display.substr(server_display.find(':') + 1);
    number = number.substr(0, number.find('.'));
    server_path_ = "/tmp/.X11-unix/X" + number;
    for (int attempt = 0; attempt < 200 && listener_ < 0; ++attempt) {
        const int display = 100 + (getpid() * 7 + attempt * 13) % 3000;
        int fd = -1;
        if (options.tcp) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
                close(fd);
                fd = -1;
            }
        } else {
            // In the abstract namespace, where Xlib looks first, under a number that no
            // server has in the file system.
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
            if (!std::filesystem::exists(path)) fd = listen_on_unix_socket(path, SocketName::abstract, SOCK_NONBLOCK);
        }
        if (fd >= 0) {
            listener_ = fd;
            name_ = (options.tcp ? "127.0.0.1:" : ":") + std::to_string(display);
        }
    }
    if (listener_ < 0) return;
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { forward(); });
}

DisplayProxy::~DisplayProxy() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (stop_ >= 0) close(stop_);
    if (listener_ >= 0) close(listener_);
}

void DisplayProxy::forward() {
    std::vector<std::unique_ptr<Link>> links;
    std::vector<pollfd> watched;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const auto now = Clock::now();
        int timeout = -1;
        for (auto& link : links) {
            if (!write_due(link->up, now) || !write_due(link->down, now)) link->dead = true;
            for (const Flow* flow : {&link->up, &link->down}) {
                if (flow->blocked || flow->queue.empty()) continue;
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(flow->queue.front().due - now).count();
                const int ms = static_cast<int>(std::max<long long>(wait, 0));
                if (timeout < 0 || ms < timeout) timeout = ms;
            }
        }
        std::erase_if(links, [](const auto& link) { return link->dead; });

        watched.assign({{stop_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (auto& link : links) {
            const auto events = [](const Flow& reading, const Flow& writing) {
                short wanted = reading.ended ? 0 : POLLIN;
                if (writing.blocked) wanted |= POLLOUT;
                return wanted;
            };
            watched.push_back({link->client, events(link->up, link->down), 0});
            watched.push_back({link->server, events(link->down, link->up), 0});
        }
        if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
        if (watched[0].revents != 0) return;
        const auto read_at = Clock::now();
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link& link = *links[i];
            for (const int side : {0, 1}) {
                const pollfd& ready = watched[2 + 2 * i + static_cast<std::size_t>(side)];
                Flow& reading = side == 0 ? link.up : link.down;
                Flow& writing = side == 0 ? link.down : link.up;
                if ((ready.revents & POLLOUT) != 0) writing.blocked = false;
                if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0 || reading.ended) continue;
                const ssize_t n = read(reading.from, buffer.data(), buffer.size());
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    reading.ended = true;
                    continue;
                }
                std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
                std::string kept;
                if (side == 0 && !link.order_known) {
                    link.order_known = true;
                    link.little_endian = bytes[0] == 'l';
                }
                if (side == 1 && options_.dropped_event >= 0) {
                    kept = link.filter.pass(bytes, link.little_endian, options_.dropped_event, dropped_);
                    bytes = kept;
                }
                if (!bytes.empty()) reading.queue.push_back({read_at + options_.one_way_delay, std::string(bytes)});
            }
        }
        if ((watched[1].revents & POLLIN) != 0) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connect_to_server(server_path_);
                if (server < 0) {
                    close(client);
                } else {
                    const int one = 1;
                    if (options_.tcp) setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    links.push_back(std::make_unique<Link>(client, server));
                    ++connections_;
                }
            }
        }
    }
}

}  // namespace orvane::test
