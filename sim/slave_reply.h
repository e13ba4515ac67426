#pragma once

#include "sim/value_block.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace hq5n::sim {

enum class Fault {
    None,
    Silent,    // never answers
    Truncated, // sends only the first half of each reply
    BadCrc,    // corrupts the last CRC byte
    Garbage,   // sends noise of the reply's length instead of the reply
    Exception, // answers every request with SlaveSettings::exceptionCode
};

struct SlaveSettings {
    std::vector<std::uint8_t> stations = {1}; // the transmitters on the bus, each with its own values
    // Modbus reserves address 0 for broadcasts, which a slave must not answer. The simulator answers
    // it anyway, with its own address, as many field devices do, so that the configurator's start-up
    // station 0 works in a demonstration.
    bool answerAddressZero = true;
    Fault fault = Fault::None;
    std::uint8_t exceptionCode = 4;
    // Stations of the bus that behave otherwise than `fault` says: a commissioning line's mix.
    std::map<std::uint8_t, Fault> faultOf;

    Fault FaultOf(std::uint8_t station) const {
        const auto own = faultOf.find(station);
        return own == faultOf.end() ? fault : own->second;
    }
};

// Which transmitter of the bus answers `request`, if any does: the one it addresses, or the first
// for address 0 when it is answered.
std::optional<std::uint8_t> AnsweringStation(std::span<const std::uint8_t> request,
                                             const SlaveSettings& settings);

// The answering transmitter's reply to one request frame, from its value block `block`; empty when it stays
// silent: on a wrong CRC, a frame for another station, or a silent fault. Function 3 reads with the
// transmitter's byte addressing: the start address is a byte offset into the value block and the reply
// carries 2 × count bytes from there.
std::vector<std::uint8_t> SlaveReply(std::span<const std::uint8_t> request, const ValueBlock& block,
                                     const SlaveSettings& settings);

} // namespace hq5n::sim
