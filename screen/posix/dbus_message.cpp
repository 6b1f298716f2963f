// The D-Bus wire format, the little of it that a method call and its answer need: a
// 16-byte fixed header (byte order, type, flags, version, body length, serial), an
// array of (code, variant) header fields, each 8-aligned, then the body from the
// next multiple of 8. Every value is aligned to its own size from the message's
// first byte; strings are a uint32 length, the bytes and a nul, signatures a byte
// length, the bytes and a nul.
#include "screen/posix/dbus_message.h"

#include <bit>
#include <cstring>

namespace orvane::screen {

namespace {

constexpr std::uint8_t protocol_version = 1;
constexpr std::uint8_t no_reply_expected = 1;
// Far above anything the bus sends a client that asked for no signals.
constexpr long long largest_message = 1 << 20;

enum FieldCode : std::uint8_t {
    field_path = 1,
    field_interface = 2,
    field_member = 3,
    field_reply_serial = 5,
    field_destination = 6,
    field_signature = 8,
};

class Writer {
public:
    void align(std::size_t to) {
        while (bytes.size() % to != 0) bytes.push_back('\0');
    }
    void byte(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void uint32(std::uint32_t value) {
        align(4);
        char raw[4];
        std::memcpy(raw, &value, 4);
        bytes.append(raw, 4);
    }
    void string(std::string_view text) {
        uint32(static_cast<std::uint32_t>(text.size()));
        bytes.append(text);
        bytes.push_back('\0');
    }
    void signature(std::string_view text) {
        byte(static_cast<std::uint8_t>(text.size()));
        bytes.append(text);
        bytes.push_back('\0');
    }
    void field(FieldCode code, char type, std::string_view text) {
        align(8);
        byte(code);
        signature(std::string_view(&type, 1));
        if (type == 'g') {
            signature(text);
        } else {
            string(text);
        }
    }
    std::string bytes;
};

class Reader {
public:
    Reader(std::string_view bytes, bool big_endian, std::size_t at) : bytes_(bytes), big_(big_endian), at_(at) {}
    bool align(std::size_t to) {
        const std::size_t aligned = (at_ + to - 1) / to * to;
        if (aligned > bytes_.size()) return false;
        at_ = aligned;
        return true;
    }
    bool byte(std::uint8_t* value) {
        if (at_ >= bytes_.size()) return false;
        *value = static_cast<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    bool uint32(std::uint32_t* value) {
        if (!align(4) || bytes_.size() - at_ < 4) return false;
        std::uint32_t raw = 0;
        std::memcpy(&raw, bytes_.data() + at_, 4);
        at_ += 4;
        const bool swap = big_ != (std::endian::native == std::endian::big);
        *value = swap ? ((raw >> 24) | ((raw >> 8) & 0xFF00u) | ((raw << 8) & 0xFF0000u) | (raw << 24)) : raw;
        return true;
    }
    bool text(std::size_t length, std::string* value) {
        if (bytes_.size() - at_ < length + 1 || bytes_[at_ + length] != '\0') return false;
        value->assign(bytes_.data() + at_, length);
        at_ += length + 1;
        return true;
    }
    bool string(std::string* value) {
        std::uint32_t length = 0;
        return uint32(&length) && text(length, value);
    }
    bool signature(std::string* value) {
        std::uint8_t length = 0;
        return byte(&length) && text(length, value);
    }
    std::size_t at() const { return at_; }

private:
    std::string_view bytes_;
    bool big_;
    std::size_t at_;
};

std::uint32_t fixed_uint32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    Reader(bytes, bytes[0] == 'B', at).uint32(&value);
    return value;
}

}  // namespace

BusArgument bus_string(std::string text) { return {'s', std::move(text), 0}; }
BusArgument bus_uint32(std::uint32_t number) { return {'u', {}, number}; }

std::string encode_call(const BusCall& call, std::uint32_t serial, bool reply_wanted) {
    Writer body;
    std::string signature;
    for (const BusArgument& argument : call.arguments) {
        signature.push_back(argument.type);
        if (argument.type == 's') {
            body.string(argument.text);
        } else {
            body.uint32(argument.number);
        }
    }
    Writer message;
    message.byte(std::endian::native == std::endian::big ? 'B' : 'l');
    message.byte(static_cast<std::uint8_t>(BusMessageType::call));
    // Flags: whether a reply is wanted; the service may be started for the call.
    message.byte(reply_wanted ? 0 : no_reply_expected);
    message.byte(protocol_version);
    message.uint32(static_cast<std::uint32_t>(body.bytes.size()));
    message.uint32(serial);
    message.uint32(0);  // the fields' length, filled in below
    const std::size_t fields_start = message.bytes.size();
    message.field(field_path, 'o', call.path);
    if (!call.interface.empty()) message.field(field_interface, 's', call.interface);
    message.field(field_member, 's', call.member);
    message.field(field_destination, 's', call.destination);
    if (!signature.empty()) message.field(field_signature, 'g', signature);
    const auto fields_length = static_cast<std::uint32_t>(message.bytes.size() - fields_start);
    std::memcpy(&message.bytes[12], &fields_length, 4);
    message.align(8);
    return message.bytes + body.bytes;
}

long long bus_message_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    if (bytes[0] != 'l' && bytes[0] != 'B') return -1;
    if (bytes.size() < 16) return 0;
    if (static_cast<std::uint8_t>(bytes[3]) != protocol_version) return -1;
    const long long body = fixed_uint32(bytes, 4);
    const long long fields = fixed_uint32(bytes, 12);
    const long long total = (16 + fields + 7) / 8 * 8 + body;
    if (total > largest_message) return -1;
    return static_cast<long long>(bytes.size()) >= total ? total : 0;
}

bool read_bus_message(std::string_view bytes, BusMessage* message) {
    *message = BusMessage{};
    message->big_endian = bytes[0] == 'B';
    message->type = static_cast<BusMessageType>(bytes[1]);
    const std::size_t fields_end = 16 + fixed_uint32(bytes, 12);
    const std::size_t body_start = (fields_end + 7) / 8 * 8;
    Reader reader(bytes.substr(0, fields_end), message->big_endian, 16);
    while (reader.at() < fields_end) {
        std::uint8_t code = 0;
        std::string type;
        if (!reader.align(8) || !reader.byte(&code) || !reader.signature(&type)) return false;
        std::string text;
        std::uint32_t number = 0;
        if (type == "u") {
            if (!reader.uint32(&number)) return false;
        } else if (type == "s" || type == "o") {
            if (!reader.string(&text)) return false;
        } else if (type == "g") {
            if (!reader.signature(&text)) return false;
        } else {
            return false;  // no field of the protocol has another type
        }
        if (code == field_reply_serial) message->reply_serial = number;
        if (code == field_signature) message->signature = text;
    }
    message->body = bytes.substr(body_start);
    return true;
}

bool read_single_uint32(const BusMessage& message, std::uint32_t* value) {
    if (message.signature != "u") return false;
    return Reader(message.body, message.big_endian, 0).uint32(value);
}

}  // namespace orvane::screen
