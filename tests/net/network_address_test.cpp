/*
 * Checks how the text of an address is read, both for servers the reader connects to and for the
 * address on which it listens itself. Each test walks a table of accepted and refused texts and
 * compares the parsed parts, or the address written out again, with the row. The parsers return an
 * empty optional for what they refuse, so a refusal is an expected result like any other.
 */
#include "net/listen_address.h"
#include "net/network_address.h"

#include <gtest/gtest.h>

using namespace hq5n::net;

namespace {

TEST(NetworkAddress, NamesAServerOrNothing) {
    using Mode = NetworkAddress::Mode;
    // A row marked as network but without a mode has a server's scheme and is still unusable. It
    // must be recognised as such, so that a mistyped address is refused and not taken for a device
    // file. Case and surrounding blanks do not matter for the scheme, while the host keeps its
    // spelling. Ports run from 1 to 65535; only modbus-tcp may leave the port out, and even there
    // a colon with nothing after it is refused.
    const struct {
        const char* name;
        bool network; // never to be opened as a file
        std::optional<Mode> mode;
        const char* host = "";
        std::uint16_t port = 0;
    } rows[] = {
        {"tcp://192.168.1.20:4001", true, Mode::Raw, "192.168.1.20", 4001},
        {"rfc2217://moxa-3.plant:950", true, Mode::Rfc2217, "moxa-3.plant", 950},
        {" TCP://Server:1 ", true, Mode::Raw, "Server", 1},
        {"tcp://[::1]:65535", true, Mode::Raw, "::1", 65535},
        {"RFC2217://[fe80::1]:23", true, Mode::Rfc2217, "fe80::1", 23},
        // A Modbus TCP gateway listens on 502 unless told otherwise.
        {"modbus-tcp://gw.plant", true, Mode::ModbusTcp, "gw.plant", 502},
        {"Modbus-TCP://10.0.0.5:1502", true, Mode::ModbusTcp, "10.0.0.5", 1502},
        {"modbus-tcp://[::1]", true, Mode::ModbusTcp, "::1", 502},
        {"modbus-tcp://gw:", true, std::nullopt},
        {"modbus-tcp://gw/x", true, std::nullopt},
        {"modbus-tcp://", true, std::nullopt},
        {"tcp://host", true, std::nullopt},
        {"tcp://host:", true, std::nullopt},
        {"tcp://:4001", true, std::nullopt},
        {"tcp://host:0", true, std::nullopt},
        {"tcp://host:65536", true, std::nullopt},
        {"tcp://host:+80", true, std::nullopt},
        {"tcp://host:80/path", true, std::nullopt},
        {"tcp://host:80:81", true, std::nullopt},
        {"tcp://user@host:80", true, std::nullopt},
        {"tcp://ho st:80", true, std::nullopt},
        {"tcp://[::1:80", true, std::nullopt},
        {"tcp://::1:80", true, std::nullopt},
        {"tcp://-x;rm:80", true, std::nullopt},
        {"COM1", false, std::nullopt},
        {"/dev/ttyUSB0", false, std::nullopt},
        {"tcp:/host:80", false, std::nullopt},
        {"udp://host:80", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsNetworkPortName(row.name), row.network);
        const std::optional<NetworkAddress> address = ParseNetworkAddress(row.name);
        ASSERT_EQ(address.has_value(), row.mode.has_value());
        // Refused rows end here; their host and port are only the defaults of the table.
        if (!address)
            continue;
        EXPECT_EQ(address->mode, *row.mode);
        EXPECT_EQ(address->host, row.host);
        EXPECT_EQ(address->port, row.port);
    }
}

} // namespace

namespace {

// Where a server of the reader listens: a port alone, an IPv4 address, or an IPv6 one in brackets.
TEST(ListenAddress, IsAPortOrAnAddressOfEitherFamily) {
    // A port alone means the loopback address, and port 0 is accepted here, unlike in the address
    // of a server to connect to. An IPv6 address needs eight groups, or fewer with a single "::"
    // for the rest: "1:2:3:4:5:6:7::8" is refused because its eight groups leave the "::" nothing
    // to fill. Host names such as localhost are refused.
    const struct {
        const char* text;
        std::optional<std::string> named; // as ListenAddress::Named gives it back; none: refused
    } rows[] = {
        {"502", "127.0.0.1:502"},
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"[::1]:1502", "[::1]:1502"},
        {"[::]:502", "[::]:502"},
        {"[2001:db8::17]:502", "[2001:db8::17]:502"},
        {"[1:2:3:4:5:6:7:8]:502", "[1:2:3:4:5:6:7:8]:502"},
        {"[::ffff:10.0.0.1]:502", "[::ffff:10.0.0.1]:502"},
        {"[::1]", std::nullopt},
        {"::1:502", std::nullopt},
        {"[]:502", std::nullopt},
        {"[1::2::3]:502", std::nullopt},
        {"[12345::]:502", std::nullopt},
        {"[1:2:3:4:5:6:7]:502", std::nullopt},
        {"[1:2:3:4:5:6:7:8:9]:502", std::nullopt},
        {"[1:2:3:4:5:6:7::8]:502", std::nullopt},
        {"[::g]:502", std::nullopt},
        {"[::1]:65536", std::nullopt},
        {"localhost:502", std::nullopt},
        {"10.0.0:502", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<ListenAddress> address = ParseListenAddress(row.text);
        ASSERT_EQ(address.has_value(), row.named.has_value()) << row.text;
        if (address) {
            // Named takes the port as an argument, so the parsed one is passed back in; the text
            // then shows host and port together, with the brackets of an IPv6 address restored.
            EXPECT_EQ(address->Named(address->port), *row.named) << row.text;
        }
    }
}

} // namespace
