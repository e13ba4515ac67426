/*
 * Chooses the operator's words for an exchange's verdict. VerdictText reduces the status to a
 * ReadingError through ErrorOf, then takes the text from that error's kErrorWords row, except for
 * the two errors whose text needs the exception code or the station.
 */
#include "protocol/exchange_texts.h"
#include "protocol/modbus_codes.h"
#include "protocol/text_fill.h"

namespace hq5n::protocol {

std::string SharedLineText(std::string_view who) { return Fill(kSharedLineFormat, {who}); }

std::string TwoDevicesText(std::uint8_t station) {
    // The byte is promoted to int, so station 7 is written as the digit "7", not as character code
    // 7.
    return Fill(kTwoDevicesFormat, {std::to_string(station)});
}

std::string_view ExceptionText(std::uint8_t code) {
    switch (code) {
    case kIllegalFunction:
        return kFunctionCodeErrorText;
    case kIllegalDataAddress:
        return kAddressErrorText;
    case kGatewayPathUnavailable:
        return kGatewayPathText;
    case kGatewayTargetSilent:
        return kGatewayTargetText;
    default:
        return kUnknownErrorText;
    }
}

ReadingError ErrorOf(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::Values:
        return ReadingError::None;
    case ReplyStatus::Exception:
        return ReadingError::Exception;
    case ReplyStatus::NoResponse:
        return ReadingError::NoResponse;
    case ReplyStatus::Late:
        return ReadingError::Late;
    case ReplyStatus::Corrupt:
        return ReadingError::BadCrc;
    case ReplyStatus::OtherStation:
        return ReadingError::OtherStation;
    case ReplyStatus::InDoubt:
        return ReadingError::InDoubt;
    case ReplyStatus::Collision:
        return ReadingError::Collision;
    case ReplyStatus::TwoDevices:
        return ReadingError::TwoDevices;
    // A frame still waiting for bytes is reported as incomplete, like one that was cut short.
    case ReplyStatus::NeedMore:
    case ReplyStatus::Incomplete:
        break;
    }
    return ReadingError::Incomplete;
}

std::string VerdictText(const ReplyVerdict& verdict) {
    switch (const ReadingError error = ErrorOf(verdict.status)) {
    // The table rows of this error and TwoDevices hold empty text, so the default branch would
    // show the operator nothing.
    case ReadingError::Exception:
        return std::string(ExceptionText(verdict.exceptionCode));
    case ReadingError::TwoDevices:
        return TwoDevicesText(verdict.station);
    default:
        return std::string(Words(error).text);
    }
}

} // namespace hq5n::protocol
