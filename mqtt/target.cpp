/*
 * Turns the --mqtt URL into an MqttTarget and answers two questions about one already filled in.
 * Parsing peels the text from the left: the scheme sets TLS and the default port, the first slash
 * parts the broker from the topic prefix, and the broker is then split into host and port. The
 * first part that does not hold ends the parse with an Invalid failure worded for the operator, so
 * a target is returned only once each part has passed its check.
 */
#include "mqtt/target.h"

#include "language/translation.h"
#include "protocol/typed_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace hq5n::mqtt {

using language::Tr;

namespace {

// Printable, and nothing a broker would read as a wildcard or an empty level.
bool PlainPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string_view::npos)
        return false;
    return std::none_of(prefix.begin(), prefix.end(), [](char c) {
        return c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

} // namespace

bool MqttTarget::OnThisMachine() const {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string MqttTarget::Url() const {
    // A colon in the host marks an IPv6 address, which needs brackets so that its own colons are
    // not taken for the one before the port: ::1 with port 1883 gives [::1]:1883.
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + "/" + prefix;
}

protocol::Result<MqttTarget> ParseMqttTarget(std::string_view url) {
    MqttTarget target;
    if (url.starts_with("mqtt://")) {
        url.remove_prefix(7);
    } else if (url.starts_with("mqtts://")) {
        url.remove_prefix(8);
        target.tls = true;
        target.port = 8883;
    } else {
        return protocol::Failure{
            protocol::FailureKind::Invalid,
            Tr("--mqtt must be mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX")};
    }
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    if (authority.find('@') != std::string_view::npos)
        return protocol::Failure{
            protocol::FailureKind::Invalid,
            Tr("--mqtt takes no user name or password: every user of this machine can read a command line. "
               "Give them in a file (--mqtt-credentials) or in HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD")};
    if (slash == std::string_view::npos || !PlainPrefix(url.substr(slash + 1)))
        return protocol::Failure{protocol::FailureKind::Invalid,
                                 Tr("--mqtt needs a topic prefix after the broker, as "
                                    "mqtt://broker/plant/hall-1, without + or #")};
    target.prefix = std::string(url.substr(slash + 1));

    std::string_view host = authority;
    std::optional<std::string_view> port;
    const bool bracketed = authority.starts_with('[');
    if (bracketed) {
        // For [::1]:1884 the bracket closes at index 4, so the host is ::1 and rest is :1884. A
        // missing bracket, or anything but a colon after it, leaves the host empty for IsPlainHost
        // to judge.
        const auto close = authority.find(']');
        const std::string_view rest = close == std::string_view::npos ? "" : authority.substr(close + 1);
        host = close == std::string_view::npos || !(rest.empty() || rest.front() == ':')
                   ? std::string_view()
                   : authority.substr(1, close - 1);
        if (!rest.empty())
            port = rest.substr(1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (!protocol::IsPlainHost(host, bracketed))
        return protocol::Failure{protocol::FailureKind::Invalid,
                                 Tr("--mqtt names no broker host one can connect to: '{1}'", {authority})};
    target.host = std::string(host);
    if (port) {
        // Wider than the 16-bit field, so that 70000 fails the range check instead of wrapping to
        // 4464. The check on end refuses trailing text, as in 1883x.
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
        if (port->empty() || error != std::errc() || end != port->data() + port->size() || number < 1 ||
            number > 65535)
            return protocol::Failure{protocol::FailureKind::Invalid,
                                     Tr("--mqtt: the broker's port must be 1 to 65535, not '{1}'", {*port})};
        target.port = static_cast<std::uint16_t>(number);
    }
    return target;
}

} // namespace hq5n::mqtt
