// Feeds arbitrary reply bytes to the decoder for every query kind. The first input byte picks the
// kind; the rest is the reply, in a buffer of exactly its size so that any read past it is caught.

#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "protocol/query_kind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char* kUntouched = "untouched";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool IsErrorText(std::string_view text) {
    for (std::string_view known : {kFunctionCodeErrorText, kAddressErrorText, kUnknownErrorText,
                                   kIncompleteReplyText, kCorruptReplyText})
        if (text == known)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 600)
        return 0;
    const int kind = data[0] % QK_COUNT;
    const std::size_t count = size - 1;
    auto reply = std::make_unique<std::uint8_t[]>(count);
    std::copy(data + 1, data + size, reply.get());

    for (int k = 0; k < QK_ALL; ++k)
        ValueText(k) = kUntouched;
    const ReplyOutcome outcome = DecodeReply(kind, reply.get(), static_cast<int>(count));

    for (int k = 0; k < QK_ALL; ++k) {
        const bool written = ValueText(k) != kUntouched;
        const bool mayWrite = outcome.IsDataReply() && (kind == QK_ALL || kind == k);
        Require(written == mayWrite);
        if (written)
            Require(!ValueText(k).empty());
    }
    Require(outcome.IsDataReply() || IsErrorText(outcome.errorText));
    return 0;
}
