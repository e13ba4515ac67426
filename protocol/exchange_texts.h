#pragma once

#include "protocol/reply_verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hq5n::protocol {

// What the operator is told when an exchange brings no values, in the window's notices and the
// reader's errors alike, UTF-8.
inline constexpr char kPortOpenFailedText[] = "串口打开失败!";
inline constexpr char kPortNotOpenText[] = "串口未打开!";
inline constexpr char kSendFailedText[] = "命令发送失败!";
inline constexpr char kNoResponseText[] = "未获得变送器响应!";
inline constexpr char kFunctionCodeErrorText[] = "功能代码错误,请重新执行命令!";
inline constexpr char kAddressErrorText[] = "目标数据地址错误,请重新执行命令!";
inline constexpr char kUnknownErrorText[] = "未知错误,请重新执行命令!";
inline constexpr char kIncompleteReplyText[] = "变送器响应不完整,请重新执行命令!";
inline constexpr char kCorruptReplyText[] = "变送器响应校验错误,请重新执行命令!";
inline constexpr char kLateReplyText[] = "变送器响应属于之前的命令,请重新执行命令!";
inline constexpr char kInDoubtReplyText[] = "无法确认变送器响应属于本次命令,请重新执行命令!";
inline constexpr char kOtherStationText[] = "变送器响应来自其他工位号,请重新执行命令!";
inline constexpr char kCollisionText[] = "线路上的数据发生冲突(收到的命令回显已损坏),请重新执行命令!";

// Another program had the port during the exchange, `who` as the line names it: what came may be
// its traffic, and is never shown as a reply.
std::string SharedLineText(std::string_view who);

// The text for a transmitter's exception code.
std::string_view ExceptionText(std::uint8_t code);

// The text for a final verdict that brought no values; empty for values.
std::string_view VerdictText(const ReplyVerdict& verdict);

} // namespace hq5n::protocol
