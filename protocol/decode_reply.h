#pragma once

#include "protocol/reply_verdict.h"
#include "protocol/request_ledger.h"

#include <cstdint>
#include <string_view>

// Error notice texts for replies that carry no values.
inline constexpr std::string_view kFunctionCodeErrorText = "功能代码错误,请重新执行命令!";
inline constexpr std::string_view kAddressErrorText = "目标数据地址错误,请重新执行命令!";
inline constexpr std::string_view kUnknownErrorText = "未知错误,请重新执行命令!";
inline constexpr std::string_view kIncompleteReplyText = "变送器响应不完整,请重新执行命令!";
inline constexpr std::string_view kCorruptReplyText = "变送器响应校验错误,请重新执行命令!";
inline constexpr std::string_view kLateReplyText = "变送器响应属于之前的命令,请重新执行命令!";
inline constexpr std::string_view kInDoubtReplyText = "无法确认变送器响应属于本次命令,请重新执行命令!";
inline constexpr std::string_view kOtherStationText = "变送器响应来自其他工位号,请重新执行命令!";

struct ReplyOutcome {
    // Empty for a data reply, whose values now stand in the value texts; otherwise the error notice
    // to show, and no value text has changed.
    std::string_view errorText;

    bool IsDataReply() const { return errorText.empty(); }
};

// The notice text for a transmitter's exception code.
std::string_view ExceptionText(std::uint8_t code);

// The notice text for a verdict that brought no values.
std::string_view VerdictText(const ReplyVerdict& verdict);

// Decodes the `count` bytes read since the ledger's awaited request, of `kind`, went out, when no
// more will come. Nothing past them is looked at: the buffer's older contents belong to earlier
// replies.
ReplyOutcome DecodeReply(int kind, const std::uint8_t* buffer, int count, RequestLedger& ledger);
// The same for a request of `kind` to g_nStation with nothing sent before it.
ReplyOutcome DecodeReply(int kind, const std::uint8_t* buffer, int count);
