// D-Bus addresses: entries split at ';', each a transport, ':' and comma-separated
// key=value pairs whose values escape bytes as %XX.
#include "screen/posix/dbus_address.h"

#include <optional>

namespace orvane::screen {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hex_digit(value[i + 1]);
        const int low = hex_digit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace

std::vector<BusSocket> bus_sockets(std::string_view address) {
    std::vector<BusSocket> sockets;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t end = address.find(';', start);
        if (end == std::string_view::npos) end = address.size();
        const std::string_view entry = address.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos || colon == 0) return {};
        const std::string_view transport = entry.substr(0, colon);
        if (transport == "autolaunch") return {};
        std::optional<std::string> path;
        std::optional<std::string> abstract;
        std::string_view pairs = entry.substr(colon + 1);
        while (!pairs.empty()) {
            std::size_t comma = pairs.find(',');
            if (comma == std::string_view::npos) comma = pairs.size();
            const std::string_view pair = pairs.substr(0, comma);
            pairs = comma < pairs.size() ? pairs.substr(comma + 1) : std::string_view();
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos || equals == 0) return {};
            std::optional<std::string> value = unescape(pair.substr(equals + 1));
            if (!value) return {};
            const std::string_view key = pair.substr(0, equals);
            if (key == "path") path = std::move(value);
            if (key == "abstract") abstract = std::move(value);
        }
        // Exactly one of the two names a socket to connect to; dir=, tmpdir= and
        // runtime= only tell a server where to make one.
        if (transport != "unix" || path.has_value() == abstract.has_value()) continue;
        if (path) sockets.push_back({*path, false});
        if (abstract) sockets.push_back({*abstract, true});
    }
    return sockets;
}

}  // namespace orvane::screen
