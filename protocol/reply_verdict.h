#pragma once

#include "protocol/line_bytes.h"
#include "protocol/quantities.h"
#include "protocol/request_ledger.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    TwoDevices,   // two devices answer the station asked: no reply of it can be told to be its own
};

// The values of one reply, in kind order.
struct QuantitySet {
    std::array<Quantity, std::size(kSingleValueKinds)> items{};
    std::size_t count = 0;

    std::span<const Quantity> View() const { return {items.data(), count}; }
};

struct ReplyVerdict {
    ReplyStatus status = ReplyStatus::NeedMore;
    std::uint8_t station = 0; // the station asked
    // The station that sent the reply judged: of Values, Exception, OtherStation and TwoDevices.
    std::uint8_t from = 0;
    // Our own request at the front, given back whole by a line that echoes what it sends.
    std::size_t echoBytes = 0;
    // One byte after it that no answer could begin with, with more behind it: a stray byte of the
    // line's, thrown away.
    std::size_t strayInFront = 0;
    // Whole frames after those that answered earlier requests and are off the ledger's books.
    std::size_t lateBytes = 0;
    // The awaited reply itself, after all of the above: of Values and Exception.
    std::size_t answerBytes = 0;
    // One byte, the last that came, glued behind the reply, that no answer could begin with: a
    // stray byte of the line's, thrown away. Anything more behind a reply makes it suspect.
    std::size_t strayBytes = 0;
    std::uint8_t exceptionCode = 0; // of an exception
    QuantitySet values;
    // Of TwoDevices: what the second answer said, where it was whole and of the awaited shape.
    QuantitySet secondValues;

    // The values to show: none unless the verdict is Values.
    std::span<const Quantity> Quantities() const {
        return status == ReplyStatus::Values ? values.View() : std::span<const Quantity>();
    }
};

// The kind a reply's values are decoded as; none for a request passed on from a Modbus client,
// whose reply goes back to it as it came.
using DecodeAs = std::optional<QueryKind>;

// The one verdict on the bytes received since the ledger's awaited request went out, its values
// decoded as `kind`. With `final` no more will come and the wait was listened out to its end;
// otherwise an undecided verdict is NeedMore, and the caller drops its `echoBytes`,
// `strayInFront` and `lateBytes` before it asks again with more.
ReplyVerdict JudgeReply(RequestLedger& ledger, DecodeAs kind, std::span<const std::uint8_t> received,
                        bool final);

// How many bytes in front of what `verdict` judged (its echo, stray and late bytes dropped) are a
// frame of their own, the line having fallen silent after them, where they and what follows make no
// reply: noise, to be thrown away and the rest judged alone. 0 where there is none.
std::size_t NoiseInFront(const ReplyVerdict& verdict, const FrameStarts& starts);

// What came after the awaited reply, `answer`, while its wait was listened out.
struct Aftermath {
    enum class Kind {
        NeedMore, // nothing decided yet
        Quiet,    // nothing of anyone's, or replies to earlier requests: `length` bytes of them
        Second,   // a second answer to the station asked
        Noise,    // bytes no request asked for: `length` of them, thrown away
    };
    Kind kind = Kind::NeedMore;
    std::size_t length = 0;
};

// Judges `after`, the bytes that followed `verdict`'s reply `answer`; a second answer turns the
// verdict into TwoDevices. With `final` the wait is over: a station heard alone counts towards
// its being single again.
Aftermath JudgeAftermath(RequestLedger& ledger, DecodeAs kind, std::span<const std::uint8_t> answer,
                         std::span<const std::uint8_t> after, bool final, ReplyVerdict& verdict);

} // namespace hq5n::protocol
