#include "dialog/decode_reply.h"

#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "protocol/reply_verdict.h"
#include "protocol/unit_names.h"

#include <array>
#include <charconv>
#include <span>
#include <string>
#include <type_traits>

namespace hq5n::dialog {

using namespace hq5n::protocol;

namespace {

// Six decimals like printf's "%f", but never with the user's locale's decimal comma: Qt switches the
// C library to the environment's locale at start-up.
std::string FormatFixed(double value) {
    std::array<char, 400> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 6);
    return std::string(digits.data(), result.ptr);
}

std::string DisplayText(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, float>)
                return FormatFixed(static_cast<double>(v));
            else if constexpr (std::is_same_v<T, Thousandths>)
                return FormatFixed(static_cast<double>(v.count) / 1000.0);
            else if constexpr (std::is_same_v<T, Count>)
                return FormatFixed(static_cast<double>(v.count));
            else
                return std::string(UnitName(v.code));
        },
        value);
}

} // namespace

ReplyOutcome DecodeReply(QueryKind kind, const std::uint8_t* buffer, int count, RequestLedger& ledger,
                         FrameStarts frames) {
    std::span<const std::uint8_t> reply(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    ReplyVerdict verdict = JudgeReply(ledger, kind, reply, true);
    // Noise that the line fell silent after is a frame of its own: what came after it is judged
    // alone, the echo and replies to earlier requests in front of it being off the books already.
    for (;;) {
        const std::size_t judged = verdict.echoBytes + verdict.strayInFront + verdict.lateBytes;
        frames.DropFront(judged);
        const std::size_t noise = NoiseInFront(verdict, frames);
        if (noise == 0 || judged + noise >= reply.size())
            break;
        reply = reply.subspan(judged + noise);
        frames.DropFront(noise);
        verdict = JudgeReply(ledger, kind, reply, true);
    }
    if (verdict.status != ReplyStatus::Values)
        return {VerdictText(verdict)};
    for (const Quantity& quantity : verdict.Quantities())
        ValueText(quantity.kind) = DisplayText(quantity.value);
    return {};
}

ReplyOutcome DecodeReply(QueryKind kind, const std::uint8_t* buffer, int count) {
    RequestLedger ledger;
    ledger.Sent(MakeRequest(kind, static_cast<std::uint8_t>(g_nStation & 0xFF)), RequestLedger::Clock::now());
    return DecodeReply(kind, buffer, count, ledger, {});
}

} // namespace hq5n::dialog
