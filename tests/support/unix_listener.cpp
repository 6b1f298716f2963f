#include "tests/support/unix_listener.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::test {

int listen_on_unix_socket(const std::string& path, SocketName where, int extra_flags) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a nul byte and is as long as the length says.
    const std::size_t offset = where == SocketName::abstract ? 1 : 0;
    if (path.empty() || offset + path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = where == SocketName::abstract
                            ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())
                            : static_cast<socklen_t>(sizeof address);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 64) == 0) return fd;
    close(fd);
    return -1;
}

}  // namespace orvane::test
