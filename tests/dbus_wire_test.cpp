// The session bus's address and messages read without a bus: addresses as tables,
// and answers in the byte order that no local dbus-daemon sends (big-endian) or with
// fields the inhibit can not read. The real exchange runs in dbus_inhibit_test.
#include <gtest/gtest.h>

#include "screen/posix/dbus_address.h"
#include "screen/posix/dbus_message.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::screen;

namespace {

struct AddressCase {
    const char* name;
    const char* address;
    std::vector<std::pair<std::string, bool>> sockets;  // name, abstract
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class BusAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BusAddress, NamesTheseSockets) {
    std::vector<std::pair<std::string, bool>> got;
    for (const BusSocket& socket : bus_sockets(GetParam().address)) got.emplace_back(socket.name, socket.abstract);
    EXPECT_EQ(got, GetParam().sockets);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BusAddress,
    ::testing::Values(
        AddressCase{"path", "unix:path=/run/user/1000/bus", {{"/run/user/1000/bus", false}}},
        AddressCase{"abstract_and_guid", "unix:abstract=/tmp/dbus-Xa1,guid=0f3c", {{"/tmp/dbus-Xa1", true}}},
        AddressCase{"escapes", "unix:path=/tmp/a%20b%2C%3b", {{"/tmp/a b,;", false}}},
        AddressCase{
            "other_transports_left_out", "unix:tmpdir=/tmp;tcp:host=localhost,port=4;;unix:path=/p;", {{"/p", false}}},
        AddressCase{"two_in_order", "unix:abstract=a;unix:path=/b", {{"a", true}, {"/b", false}}},
        AddressCase{"both_names_in_one_entry", "unix:path=/p,abstract=q", {}},
        AddressCase{"autolaunch_anywhere", "unix:path=/p;autolaunch:", {}},
        AddressCase{"cut_escape", "unix:path=/p%2", {}}, AddressCase{"bad_escape", "unix:path=/p%zz", {}},
        AddressCase{"pair_without_value", "unix:path", {}}, AddressCase{"no_transport", "not an address", {}}),
    [](const ::testing::TestParamInfo<AddressCase>& p) { return std::string(p.param.name); });

// A message in big-endian byte order, built field by field.
class BigEndian {
public:
    void align(std::size_t to) {
        while (bytes.size() % to != 0) bytes.push_back('\0');
    }
    void byte(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void uint32(std::uint32_t value) {
        align(4);
        for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(value >> shift));
    }
    void signature(const std::string& text) {
        byte(static_cast<std::uint8_t>(text.size()));
        bytes += text;
        bytes.push_back('\0');
    }
    void string(const std::string& text) {
        uint32(static_cast<std::uint32_t>(text.size()));
        bytes += text;
        bytes.push_back('\0');
    }
    std::string bytes;
};

// An answer (type) to serial 2 whose body is the uint32 value, with one more header
// field of the given signature, whose value add writes.
template <typename AddValue>
std::string answer(std::uint8_t type, std::uint32_t value, const std::string& extra_signature, AddValue add) {
    BigEndian m;
    m.byte('B');
    m.byte(type);
    m.byte(1);  // no reply expected
    m.byte(1);
    m.uint32(4);
    m.uint32(9);
    m.uint32(0);
    const std::size_t start = m.bytes.size();
    m.align(8);
    m.byte(5);  // the serial answered
    m.signature("u");
    m.uint32(2);
    m.align(8);
    m.byte(7);  // the sender
    m.signature(extra_signature);
    add(m);
    m.align(8);
    m.byte(8);  // the body's signature
    m.signature("g");
    m.signature("u");
    const auto fields = static_cast<std::uint32_t>(m.bytes.size() - start);
    for (int i = 0; i < 4; ++i) m.bytes[12 + static_cast<std::size_t>(i)] = static_cast<char>(fields >> (24 - 8 * i));
    m.align(8);
    m.uint32(value);
    return m.bytes;
}

TEST(BusMessage, BigEndianReplyGivesItsSerialAndCookie) {
    const std::string bytes = answer(2, 0x01020304, "s", [](BigEndian& m) { m.string(":1.7"); });
    ASSERT_EQ(bus_message_length(bytes), static_cast<long long>(bytes.size()));
    // Every shorter prefix is a message still arriving.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_EQ(bus_message_length(bytes.substr(0, cut)), 0);
    BusMessage message;
    ASSERT_TRUE(read_bus_message(bytes, &message));
    EXPECT_EQ(message.type, BusMessageType::reply);
    EXPECT_EQ(message.reply_serial, 2u);
    std::uint32_t cookie = 0;
    ASSERT_TRUE(read_single_uint32(message, &cookie));
    EXPECT_EQ(cookie, 0x01020304u);
}

TEST(BusMessage, FieldOfAnotherTypeOrAnotherByteOrderMarkIsNotRead) {
    // A sender given as an array of strings: no field of the protocol looks so.
    const std::string odd = answer(3, 1, "as", [](BigEndian& m) {
        m.uint32(6);  // the array's bytes: one string
        m.string("x");
    });
    BusMessage message;
    EXPECT_FALSE(read_bus_message(odd, &message));
    std::string not_a_message = answer(2, 1, "s", [](BigEndian& m) { m.string(":1.7"); });
    not_a_message[0] = 'X';
    EXPECT_EQ(bus_message_length(not_a_message), -1);
}

// A call encoded here reads back as the call it is, with its arguments where the
// signature says.
TEST(BusMessage, CallReadsBackWithItsSignature) {
    const std::string bytes = encode_call(
        {"org.example.S", "/org/example/S", "org.example.S", "Inhibit", {bus_string("ab"), bus_uint32(7)}}, 5);
    ASSERT_EQ(bus_message_length(bytes), static_cast<long long>(bytes.size()));
    BusMessage message;
    ASSERT_TRUE(read_bus_message(bytes, &message));
    EXPECT_EQ(message.type, BusMessageType::call);
    EXPECT_EQ(message.signature, "su");
    ASSERT_EQ(message.body.size(), 4u + 3u + 1u + 4u);  // "ab" with its length and nul, a pad, the uint32
    EXPECT_EQ(message.body.substr(4, 3), std::string_view("ab\0", 3));
}

}  // namespace
