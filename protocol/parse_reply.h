#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

// A quantity as the transmitter sent it, by its encoding.
struct Thousandths {
    std::uint32_t count; // shown divided by 1000
};
struct Count {
    std::uint32_t count;
};
struct UnitCode {
    std::uint8_t code;
};
using Value = std::variant<float, Thousandths, Count, UnitCode>;

struct Quantity {
    int kind; // single-value kind
    Value value;
};

enum class ReplyStatus {
    Values,     // a data reply whose function, byte count and CRC check out
    Exception,  // a whole exception frame with a correct CRC
    Incomplete, // fewer bytes than the frame announces
    Corrupt,    // wrong CRC, function code or byte count
};

struct ParsedReply {
    ReplyStatus status = ReplyStatus::Incomplete;
    std::uint8_t function = 0;      // of an exception frame: 0x83 for ours, another for a stray one
    std::uint8_t exceptionCode = 0; // of an exception frame
    std::array<Quantity, 9> quantities{};
    std::size_t quantityCount = 0;

    std::span<const Quantity> Quantities() const { return {quantities.data(), quantityCount}; }
};

// The reply to a request of `kind` that begins `reply`; bytes past its frame are not looked at. The
// station byte is not checked: a request to the default station 0 is answered by a transmitter with
// its own address.
ParsedReply ParseReply(int kind, std::span<const std::uint8_t> reply);
