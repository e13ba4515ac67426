/*
 * Recognises network port names by their scheme and takes them apart into mode, host and port.
 * Both the yes-or-no test and the full parse trim the name and look it up in the same table, so
 * they agree on what counts as a network port. The parse then consumes the rest from the left and
 * gives up at the first part that does not fit.
 */
#include "net/network_address.h"

#include "protocol/typed_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace hq5n::net {

namespace {

struct Scheme {
    std::string_view prefix;
    NetworkAddress::Mode mode;
    std::uint16_t defaultPort; // 0: the port must be given
};

constexpr std::array<Scheme, 3> kSchemes = {{
    {"tcp://", NetworkAddress::Mode::Raw, 0},
    {"rfc2217://", NetworkAddress::Mode::Rfc2217, 0},
    {"modbus-tcp://", NetworkAddress::Mode::ModbusTcp, 502},
}};

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    // The size test comes first because std::equal reads as many characters of text as prefix has.
    // The casts matter since tolower is undefined for negative char values.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

const Scheme* SchemeOf(std::string_view name) {
    for (const Scheme& scheme : kSchemes)
        if (StartsWithFolded(name, scheme.prefix))
            return &scheme;
    return nullptr;
}

} // namespace

std::string HostAndPort(const std::string& host, std::uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsNetworkPortName(std::string_view name) { return SchemeOf(protocol::Trimmed(name)) != nullptr; }

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view name) {
    name = protocol::Trimmed(name);
    const Scheme* scheme = SchemeOf(name);
    if (!scheme)
        return std::nullopt;
    std::string_view rest = name.substr(scheme->prefix.size());

    NetworkAddress address;
    address.mode = scheme->mode;
    std::string_view host;
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (bracketed) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos && scheme->defaultPort == 0)
            return std::nullopt;
        host = rest.substr(0, colon);
        // Without a colon the position is npos, and the clamp then empties rest instead of
        // removing more than there is.
        rest.remove_prefix(std::min(colon, rest.size()));
    }
    if (!protocol::IsPlainHost(host, bracketed))
        return std::nullopt;
    if (rest.empty() && scheme->defaultPort != 0) {
        address.host = std::string(host);
        address.port = scheme->defaultPort;
        return address;
    }
    if (rest.size() < 2 || rest.front() != ':')
        return std::nullopt;
    rest.remove_prefix(1);
    if (rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    if (error != std::errc() || end != rest.data() + rest.size() || port < 1 || port > 65535)
        return std::nullopt;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

} // namespace hq5n::net
