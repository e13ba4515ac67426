#pragma once

#include "protocol/query_kind.h"
#include "protocol/request_ledger.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace hq5n::protocol {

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
    QueryKind kind; // single-value kind
    Value value;
};

enum class ReplyStatus {
    NeedMore,     // nothing is decided yet: more bytes may come
    Values,       // the awaited reply, its function, byte count, station and CRC checked
    Exception,    // the awaited reply is an exception, CRC checked
    NoResponse,   // nothing came
    Late,         // only replies to earlier requests came
    Incomplete,   // less than a whole frame came
    Corrupt,      // a wrong CRC, function code or byte count, or bytes after the reply
    OtherStation, // a reply from a station that was not asked
    InDoubt,      // a reply that could as well be an earlier request's: never a value
    Collision,    // our own request came back broken: bytes collided on the line
};

struct ReplyVerdict {
    ReplyStatus status = ReplyStatus::NeedMore;
    // Our own request at the front, given back whole by a line that echoes what it sends.
    std::size_t echoBytes = 0;
    // Whole frames after it that answered earlier requests and are off the ledger's books.
    std::size_t lateBytes = 0;
    std::uint8_t exceptionCode = 0; // of an exception
    std::array<Quantity, 9> quantities{};
    std::size_t quantityCount = 0;

    std::span<const Quantity> Quantities() const { return {quantities.data(), quantityCount}; }
};

// The one verdict on the bytes received since the ledger's awaited request, of `kind`, went out.
// With `final` no more will come; otherwise an undecided verdict is NeedMore, and the caller drops
// its `echoBytes` and `lateBytes` before it asks again with more.
ReplyVerdict JudgeReply(RequestLedger& ledger, QueryKind kind, std::span<const std::uint8_t> received,
                        bool final);

} // namespace hq5n::protocol
