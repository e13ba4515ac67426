#pragma once

#include "protocol/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hq5n::mqtt {

// Where readings are published: a broker and the topic prefix under which each station's readings
// go, as `mqtt://HOST[:PORT]/PREFIX` or, over TLS, `mqtts://HOST[:PORT]/PREFIX`.
struct MqttTarget {
    bool tls = false;
    std::string host;
    std::uint16_t port = 1883;
    std::string prefix; // one or more topic levels, no wildcards, no leading or trailing slash

    // As the operator's messages name it.
    std::string Url() const;
    // Whether the broker is this machine's own, reached without a network.
    bool OnThisMachine() const;
};

// The target, or what is wrong with `url`. A user name or password in it is refused: every user of
// the machine can read a command line.
protocol::Result<MqttTarget> ParseMqttTarget(std::string_view url);

} // namespace hq5n::mqtt
