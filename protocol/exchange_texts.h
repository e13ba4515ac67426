#pragma once

#include "protocol/reply_verdict.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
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
// What a Modbus TCP gateway says of the transmitter behind it.
inline constexpr char kGatewayPathText[] = "网关没有通往该工位的路径,请检查网关的配置后重新执行命令!";
inline constexpr char kGatewayTargetText[] =
    "网关未收到该工位变送器的响应,请检查变送器及其工位号后重新执行命令!";
inline constexpr char kIncompleteReplyText[] = "变送器响应不完整,请重新执行命令!";
inline constexpr char kCorruptReplyText[] = "变送器响应校验错误,请重新执行命令!";
inline constexpr char kLateReplyText[] = "变送器响应属于之前的命令,请重新执行命令!";
inline constexpr char kInDoubtReplyText[] = "无法确认变送器响应属于本次命令,请重新执行命令!";
inline constexpr char kOtherStationText[] = "变送器响应来自其他工位号,请重新执行命令!";
inline constexpr char kCollisionText[] = "线路上的数据发生冲突(收到的命令回显已损坏),请重新执行命令!";
// {1}: the program, as the line names it.
inline constexpr char kSharedLineFormat[] =
    "串口同时被其他程序使用:{1}。本次响应不予显示,请关闭该程序后重新执行命令!";
// {1}: the station.
inline constexpr char kTwoDevicesFormat[] =
    "工位号{1}有两台设备同时应答,无法确认数值来自哪一台,请检查各变送器的工位号后重新执行命令!";

// Why a reading has no values, for scripts to tell apart and for the operator to read.
enum class ReadingError {
    None,
    NoResponse,   // nothing came within the timeout
    Late,         // only replies to earlier requests came
    Incomplete,   // less than a whole frame came
    BadCrc,       // a frame came, but its CRC, function, byte count or length is wrong
    OtherStation, // a whole frame came from a station that was not asked
    InDoubt,      // a frame came that could as well answer an earlier request: never a value
    Collision,    // our own request came back broken: bytes collided on the line
    TwoDevices,   // two devices answer the station asked: no reply of it can be told to be its own
    InUse,        // another program had the device during the exchange: nothing it read is shown
    Exception,    // the transmitter answered with an exception code
    PortClosed,   // the port has gone away and is not back yet
    PortFailed,   // the request could not be sent
    Stopped,      // Ctrl-C or SIGTERM came during the wait: no reading at all
};

struct ErrorWords {
    ReadingError error;
    std::string_view name; // for scripts; a late reply is no response to the request asked
    // Empty where the text depends on more (SharedLineText, ExceptionText, TwoDevicesText).
    std::string_view text;
};

// One row per way a reading fails, in enum order: the window's notice and the reader's error say
// the same words for the same bytes.
// clang-format off
inline constexpr ErrorWords kErrorWords[] = {
    {ReadingError::None,         "",              ""},
    {ReadingError::NoResponse,   "no-response",   kNoResponseText},
    {ReadingError::Late,         "no-response",   kLateReplyText},
    {ReadingError::Incomplete,   "incomplete",    kIncompleteReplyText},
    {ReadingError::BadCrc,       "bad-crc",       kCorruptReplyText},
    {ReadingError::OtherStation, "wrong-station", kOtherStationText},
    {ReadingError::InDoubt,      "ambiguous",     kInDoubtReplyText},
    {ReadingError::Collision,    "collision",     kCollisionText},
    {ReadingError::TwoDevices,   "two-devices",   ""},
    {ReadingError::InUse,        "in-use",        ""},
    {ReadingError::Exception,    "exception",     ""},
    {ReadingError::PortClosed,   "port-closed",   kPortNotOpenText},
    {ReadingError::PortFailed,   "port-failed",   kSendFailedText},
    {ReadingError::Stopped,      "",              ""},
};
// clang-format on

constexpr bool InErrorOrder() {
    for (std::size_t row = 0; row < std::size(kErrorWords); ++row)
        if (kErrorWords[row].error != static_cast<ReadingError>(row))
            return false;
    return true;
}
static_assert(InErrorOrder(), "kErrorWords is indexed by ReadingError");

constexpr const ErrorWords& Words(ReadingError error) { return kErrorWords[static_cast<std::size_t>(error)]; }

// The error of a final verdict; None for values.
ReadingError ErrorOf(ReplyStatus status);

// Another program had the port during the exchange, `who` as the line names it: what came may be
// its traffic, and is never shown as a reply.
std::string SharedLineText(std::string_view who);

// Two devices answer requests to `station`, as when transmitters fresh from the factory share
// address 1: which of them any reply came from cannot be told.
std::string TwoDevicesText(std::uint8_t station);

// The text for a transmitter's exception code.
std::string_view ExceptionText(std::uint8_t code);

// The text for a final verdict that brought no values; empty for values.
std::string VerdictText(const ReplyVerdict& verdict);

} // namespace hq5n::protocol
