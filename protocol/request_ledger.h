#pragma once

#include "protocol/framing.h"
#include "protocol/request_table.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hq5n::protocol {

// How long a transmitter may still answer a request. RTU frames carry no transaction number, so a
// reply is told from a late one only by remembering what went unanswered. Ten seconds is five
// times the window's reply wait and far beyond any transmitter that still works (they answer in
// tens of milliseconds; a serial server or radio link adds a few seconds at worst). Longer is not
// safer for free: a request lost to noise keeps the replies of its shape in doubt for this long.
inline constexpr std::chrono::milliseconds kDefaultHorizon{10000};
// The longest horizon any program may be given: a record of requests older than this is past every
// program's horizon.
inline constexpr std::chrono::milliseconds kLongestHorizon{3600000};

// What the frame at the front of some received bytes is to the request now awaited.
struct FrameClaim {
    enum class Kind {
        NeedMore,     // not yet a whole frame, and it could still become one someone asked for
        Late,         // a whole frame that answers an earlier request: thrown away
        Answer,       // the awaited request's own reply, and nobody else's
        OtherStation, // shaped as the awaited reply but from a station that was not asked
        SecondAnswer, // a whole frame that answers a request already answered: a second device
        Corrupt,      // a wrong CRC, or a function or byte count that no request asked for
    };
    Kind kind = Kind::NeedMore;
    std::size_t length = 0;   // bytes of the frame; for Corrupt, all that is left
    std::uint8_t station = 0; // of a SecondAnswer: the station asked, now known to have company
    std::uint8_t from = 0;    // of a whole frame: the station it came from
};

// How many exchanges in a row, each listened out to its end with a single answer, show that a
// station found answering twice has only one device again: a second device that answers most
// requests is heard again well within them.
inline constexpr int kAloneToClear = 3;

// The line's memory of requests that went unanswered, oldest first, for as long as a transmitter
// could still answer them. A transmitter answers one request at a time and in order, so a frame
// belongs to the oldest unanswered request that could have produced it (the other stations of a
// bus owe theirs still); it is the awaited
// request's reply only when no earlier one could have. Answered requests are remembered as long:
// a frame that could only answer one of them again comes from a second device at its address
// (transmitters often all leave the factory at address 1), and that station is in company until
// it has been heard alone again. Time comes in from the caller.
class RequestLedger {
  public:
    using Clock = std::chrono::steady_clock;

    // A request that went out and has had no answer yet.
    struct Unanswered {
        std::uint8_t station; // 0: any station may answer
        std::uint8_t function;
        std::uint8_t dataBytes;
        Clock::time_point sent;
        std::uint16_t transaction = 0; // where the line's framing numbers its frames
    };

    explicit RequestLedger(std::chrono::milliseconds horizon = kDefaultHorizon);

    // `request` as the books hold it once it has gone out at `time`.
    static Unanswered Entry(const RequestFrame& request, Clock::time_point time);

    // `request` as it goes out on the line, as the transaction Sent books it under.
    std::vector<std::uint8_t> OnTheLine(const RequestFrame& request) const;
    // `request` went out at `time` and is awaited from now on. What was sent more than the horizon
    // before it can no longer be answered and is forgotten.
    void Sent(const RequestFrame& request, Clock::time_point time);
    // Another line, whose frames are laid out as `framing`: nothing sent before can be answered on it.
    void Forget(Framing framing);
    Framing LineFraming() const { return m_framing; }
    // What is still unanswered, oldest first: what a program that ends leaves for the next.
    std::span<const Unanswered> Owed() const { return m_entries; }
    // Requests another program sent on this device before we opened it and left unanswered, oldest
    // first: earlier than anything we send. Those past the horizon at `now` are left out.
    void TakeOwed(std::span<const Unanswered> owed, Clock::time_point now);

    // What the frame at the front of `received` is. A Late frame is taken off the books together
    // with every request older than the one it answers; an Answer clears the books.
    FrameClaim Claim(std::span<const std::uint8_t> received);
    // The awaited request's wait is over. Takes every whole frame of `received` that answers an
    // earlier request off the books, as far as they can be told apart: bytes thrown away unjudged
    // still tell who has had an answer. Returns the stations the late frames came from.
    std::vector<std::uint8_t> TakeLate(std::span<const std::uint8_t> received);

    // A frame that could have been the awaited reply was taken for an earlier request's.
    bool InDoubt() const { return m_inDoubt; }
    // True when an unanswered request could be answered by `station` (0: by any) with a reply of
    // `dataBytes` data bytes.
    bool Outstanding(std::uint8_t station, std::size_t dataBytes) const;
    // True while any request sent may still be answered.
    bool AnyOutstanding() const { return !m_entries.empty(); }

    // A second device has been heard answering requests to `station` and has not been heard
    // missing from kAloneToClear exchanges since: no reading of it is a value.
    bool InCompany(std::uint8_t station) const { return m_company[station]; }
    // An exchange with `station` was listened out to its end and brought a single answer. False
    // while the station is still in company.
    bool HeardAlone(std::uint8_t station);
    // Something that can only be a second device's answer was heard on a request to `station`.
    void HeardTwice(std::uint8_t station);
    // The request whose reply is awaited, byte for byte: what an echoing line gives back first.
    // Empty once its wait is over.
    std::span<const std::uint8_t> AwaitedRequest() const {
        return m_awaiting ? std::span<const std::uint8_t>(m_awaitedFrame) : std::span<const std::uint8_t>();
    }

  private:
    static bool FromStation(const Unanswered& entry, std::uint8_t station);
    bool Fits(const Unanswered& entry, const FrameFront& frame) const;
    static bool Shaped(const Unanswered& entry, std::uint8_t function, std::size_t dataBytes);
    bool Expected(std::uint8_t function, std::size_t dataBytes) const;
    void Answered(const Unanswered& request);
    // `answered` has had its reply, from `station`: it is off the books, with every request sent to
    // that station before it.
    void Settled(std::uint8_t station, std::vector<Unanswered>::iterator answered);
    std::size_t Earlier() const { return m_awaiting ? m_entries.size() - 1 : m_entries.size(); }

    std::chrono::milliseconds m_horizon;
    Framing m_framing = Framing::Rtu;
    std::uint16_t m_transaction = 0;    // the latest request's
    std::vector<Unanswered> m_entries;  // unanswered, oldest first; the awaited one last
    std::vector<Unanswered> m_answered; // answered, the latest of each station and shape
    RequestFrame m_awaitedFrame{};
    bool m_awaiting = false;
    bool m_inDoubt = false;
    std::bitset<256> m_company;                 // by the station asked
    std::array<std::uint8_t, 256> m_aloneRun{}; // single answers heard in a row while in company
};

} // namespace hq5n::protocol
