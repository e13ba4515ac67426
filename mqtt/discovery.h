#pragma once

#include "mqtt/messages.h"
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hq5n::mqtt {

// How the sensors are announced to Home Assistant: under which discovery prefix (its own setting,
// "homeassistant" unless changed), and named in Chinese or in English.
struct Discovery {
    std::string prefix = "homeassistant";
    bool english = false;
};

// Home Assistant's discovery configs for the quantities of `kinds` on `station`, a sensor each of
// one device per station, retained under DISCOVERY-PREFIX/sensor/. The flows take the unit the
// station reported last (`flowUnit`), which Home Assistant needs in the config itself; until one is
// known they carry none.
std::vector<MqttMessage> DiscoveryMessages(const Discovery& discovery, const std::string& prefix,
                                           std::uint8_t station,
                                           const std::vector<protocol::QueryKind>& kinds,
                                           std::optional<protocol::UnitCode> flowUnit);

// Whether `kinds` ask for a flow, whose config changes with the unit.
bool AsksForAFlow(const std::vector<protocol::QueryKind>& kinds);

// The id of a station's device: from a digest of the prefix, so that prefixes which differ only in
// characters an id cannot hold (or in non-ASCII ones) never share one.
std::string DeviceId(const std::string& prefix, std::uint8_t station);

} // namespace hq5n::mqtt
