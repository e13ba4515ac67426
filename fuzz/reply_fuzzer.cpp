// Feeds arbitrary reply bytes to the decoder for every query kind, with or without an earlier
// request still unanswered, over a serial line or a Modbus TCP gateway. The first input byte picks
// the kind and the framing, the second the earlier request's kind (or none) and how often the line
// fell silent (every so many bytes, or never); the rest is the reply, in a buffer of exactly its
// size so that any read past it is caught. A serial reply alone that the earlier request could have
// produced is never taken for values; through a gateway, only a frame of the awaited transaction is.

#include "dialog/decode_reply.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "protocol/exchange_texts.h"
#include "protocol/query_kind.h"
#include "protocol/reply_frame.h"
#include "protocol/request_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

constexpr const char* kUntouched = "untouched";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// One of the texts a reply may be judged to have: a reading error's or an exception's.
bool IsErrorText(std::string_view text) {
    for (const ErrorWords& words : kErrorWords)
        if (!words.text.empty() && text == words.text)
            return true;
    for (int code = 0; code < 256; ++code)
        if (text == ExceptionText(static_cast<std::uint8_t>(code)))
            return true;
    return text == TwoDevicesText(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 600)
        return 0;
    const auto kind = static_cast<QueryKind>(data[0] % QK_COUNT);
    const Framing framing = (data[0] / QK_COUNT) % 2 == 0 ? Framing::Rtu : Framing::ModbusTcp;
    const int earlier = data[1] % (QK_COUNT + 1); // QK_COUNT: nothing sent before
    const std::size_t silenceEvery = data[1] / (QK_COUNT + 1);
    const std::size_t count = size - 2;
    auto reply = std::make_unique<std::uint8_t[]>(count);
    std::copy(data + 2, data + size, reply.get());

    RequestLedger ledger;
    ledger.Forget(framing);
    const auto now = RequestLedger::Clock::now();
    if (earlier < QK_COUNT)
        ledger.Sent(MakeRequest(static_cast<QueryKind>(earlier), 1), now);
    ledger.Sent(MakeRequest(kind, 1), now);

    for (const QueryKind k : kSingleValueKinds)
        ValueText(k) = kUntouched;
    FrameStarts frames;
    for (std::size_t start = silenceEvery; silenceEvery > 0 && start < count; start += silenceEvery)
        frames.Add(start);
    const ReplyOutcome outcome = DecodeReply(kind, reply.get(), static_cast<int>(count), ledger, frames);
    // Room for one reply only: with two, the second is the awaited one's, as replies come in turn.
    if (framing == Framing::Rtu && earlier < QK_COUNT &&
        RegisterCount(static_cast<QueryKind>(earlier)) == RegisterCount(kind) && count <= ReplyLength(kind))
        Require(!outcome.IsDataReply());
    // The awaited request is the second of the connection, or its first.
    const std::array<std::uint8_t, 4> awaited = {0x00, earlier < QK_COUNT ? std::uint8_t{2} : std::uint8_t{1},
                                                 0x00, 0x00};
    if (framing == Framing::ModbusTcp && outcome.IsDataReply())
        Require(std::search(reply.get(), reply.get() + count, awaited.begin(), awaited.end()) !=
                reply.get() + count);

    for (const QueryKind k : kSingleValueKinds) {
        const bool written = ValueText(k) != kUntouched;
        const bool mayWrite = outcome.IsDataReply() && (kind == QK_ALL || kind == k);
        Require(written == mayWrite);
        if (written)
            Require(!ValueText(k).empty());
    }
    Require(outcome.IsDataReply() || IsErrorText(outcome.errorText));
    return 0;
}
