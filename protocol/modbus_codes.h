#pragma once

#include <cstdint>

namespace hq5n::protocol {

// The Modbus function every request here uses, and the bit a slave sets in it to answer with an
// exception instead.
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kExceptionBit = 0x80;

constexpr bool IsException(std::uint8_t function) { return (function & kExceptionBit) != 0; }

// The addresses slaves answer from: 0 is the broadcast, which none answers, and 248 to 255 are
// reserved, which only a device set to one of them, and asked as it, would use.
constexpr bool IsSlaveAddress(std::uint8_t station) { return station >= 1 && station <= 247; }

// The exception codes a slave answers with, as Modbus names them.
inline constexpr std::uint8_t kIllegalFunction = 1;    // it has no such function
inline constexpr std::uint8_t kIllegalDataAddress = 2; // it has no such register
inline constexpr std::uint8_t kIllegalDataValue = 3;   // the request's count or values are wrong for it
inline constexpr std::uint8_t kDeviceFailure = 4;      // it could not do what it has the means for
inline constexpr std::uint8_t kDeviceBusy = 6;         // it is busy with a long task: ask again later
// What a Modbus TCP gateway answers for the device behind it.
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A; // it has no way to that unit
inline constexpr std::uint8_t kGatewayTargetSilent = 0x0B;    // the unit did not answer it

// A gateway's word that no unit answered it: no station's exception.
constexpr bool GatewayException(std::uint8_t code) {
    return code == kGatewayPathUnavailable || code == kGatewayTargetSilent;
}

// A device that answers with these does not have the register map asked for: no HQ5N transmitter.
constexpr bool LacksTheRegisters(std::uint8_t code) {
    return code == kIllegalFunction || code == kIllegalDataAddress;
}

} // namespace hq5n::protocol
