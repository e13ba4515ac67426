#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hq5n::protocol {

// Modbus TCP's framing: a header (transaction, protocol 0, the length of what follows, the unit)
// before the PDU, and no CRC, since TCP has its own. Everything above the line judges RTU frames
// (address, PDU, CRC); a Modbus TCP line turns one framing into the other at its edge.
inline constexpr std::size_t kMbapHeaderSize = 7;
// The most a PDU may hold (Modbus's 256-byte serial frame less its address and CRC).
inline constexpr std::size_t kMaxPdu = 253;

// The Modbus TCP frame of an RTU `frame` (address, PDU, CRC) as transaction `transaction`: the
// address becomes the unit, the CRC is dropped.
std::vector<std::uint8_t> MbapFromRtu(std::uint16_t transaction, std::span<const std::uint8_t> frame);

// The Modbus TCP frame of `pdu` as transaction `transaction` of `unit`.
std::vector<std::uint8_t> MbapFrameOf(std::uint16_t transaction, std::uint8_t unit,
                                      std::span<const std::uint8_t> pdu);

// A whole Modbus TCP frame at the front of `bytes`, as far as it tells.
struct MbapFrame {
    enum class Kind {
        Partial, // not whole yet
        Whole,   // `size` bytes make it
        Broken,  // not Modbus TCP: another protocol, or a length no frame has
    };
    Kind kind = Kind::Partial;
    std::size_t size = 0;
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::span<const std::uint8_t> pdu;
};
MbapFrame ReadMbap(std::span<const std::uint8_t> bytes);

// The RTU frame of a Modbus TCP reply's unit and PDU: as a serial line would have carried it.
std::vector<std::uint8_t> RtuFromMbap(std::uint8_t unit, std::span<const std::uint8_t> pdu);

} // namespace hq5n::protocol
