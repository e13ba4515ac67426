#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hq5n::protocol {

// How Modbus frames lie on a line. RTU is the transmitters' own: the station's address, the PDU and
// a CRC, told from the next frame by the silence before it and by the PDU's own length. Modbus TCP
// is a gateway's: a header (the transaction, protocol 0, the length of what follows, the unit for
// the station) before the PDU and no CRC, TCP having its own; the transaction says whose reply a
// frame is. Everything that judges a frame takes it apart through here, so a reply is judged the
// same way over either.
enum class Framing { Rtu, ModbusTcp };

inline constexpr std::size_t kMbapHeaderSize = 7;
// The most a PDU may hold (Modbus's 256-byte serial frame less its address and CRC).
inline constexpr std::size_t kMaxPdu = 253;

// The frame at the front of some bytes, as far as its framing tells.
struct FrameFront {
    enum class State {
        Partial, // not whole yet
        Whole,   // `size` bytes make it
        Spoiled, // `size` bytes make it, but its CRC is wrong
        Foreign, // not of this framing: another protocol, or a length no frame has
    };
    State state = State::Partial;
    std::size_t size = 0;
    std::uint8_t station = 0; // its address or unit, once its PDU has begun
    std::uint16_t transaction = 0;
    std::span<const std::uint8_t> pdu; // as much of it as has come
};

// The frame at the front of `bytes`. An RTU frame carries no length of its own and is cut as a
// reply is: a function code, then an exception code, or a byte count and as many data bytes.
FrameFront FrontFrame(Framing framing, std::span<const std::uint8_t> bytes);

// The length a reply's PDU gives itself: exactly the PDU's length in a reply that is whole.
std::size_t ReplyPduLength(std::span<const std::uint8_t> pdu);

// `pdu` to or from `station` as `framing` lays it out, as transaction `transaction` where it
// numbers its frames.
std::vector<std::uint8_t> Framed(Framing framing, std::uint16_t transaction, std::uint8_t station,
                                 std::span<const std::uint8_t> pdu);

} // namespace hq5n::protocol
