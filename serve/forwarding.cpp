#include "serve/forwarding.h"

#include "protocol/mbap_request.h"
#include "protocol/modbus_codes.h"

namespace hq5n::serve {

using namespace hq5n::protocol;

std::vector<std::uint8_t> AnswerOf(std::uint8_t function, const reader::Exchange& exchange) {
    using Outcome = reader::Exchange::Outcome;
    switch (exchange.outcome) {
    case Outcome::Judged:
        break;
    case Outcome::PortGone:
    case Outcome::SendFailed:
    case Outcome::Shared:
    case Outcome::Stopped:
        return ExceptionPdu(function, kGatewayPathUnavailable);
    }
    const ReplyStatus status = exchange.verdict.status;
    if (status == ReplyStatus::Values || status == ReplyStatus::Exception)
        return exchange.replyPdu;
    // No reply, or none that can be told to be this request's own: a late one, two devices', a
    // broken one. The client is told its target did not answer, never given bytes in doubt.
    return ExceptionPdu(function, kGatewayTargetSilent);
}

} // namespace hq5n::serve
