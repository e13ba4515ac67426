#include "protocol/exchange_texts.h"

namespace hq5n::protocol {

std::string SharedLineText(std::string_view who) {
    return "串口同时被其他程序使用:" + std::string(who) + "。本次响应不予显示,请关闭该程序后重新执行命令!";
}

std::string_view ExceptionText(std::uint8_t code) {
    switch (code) {
    case 1:
        return kFunctionCodeErrorText;
    case 2:
        return kAddressErrorText;
    default:
        return kUnknownErrorText;
    }
}

std::string_view VerdictText(const ReplyVerdict& verdict) {
    switch (verdict.status) {
    case ReplyStatus::Values:
        return {};
    case ReplyStatus::Exception:
        return ExceptionText(verdict.exceptionCode);
    case ReplyStatus::Late:
        return kLateReplyText;
    case ReplyStatus::InDoubt:
        return kInDoubtReplyText;
    case ReplyStatus::OtherStation:
        return kOtherStationText;
    case ReplyStatus::Corrupt:
        return kCorruptReplyText;
    case ReplyStatus::Collision:
        return kCollisionText;
    case ReplyStatus::NeedMore:
    case ReplyStatus::NoResponse:
    case ReplyStatus::Incomplete:
        break;
    }
    return kIncompleteReplyText;
}

} // namespace hq5n::protocol
