#pragma once

#include "protocol/exchange_texts.h"

namespace hq5n::dialog {

// The link's own notice texts, UTF-8; those it shares with the reader are the exchange's.
inline constexpr char kPortAlreadyOpenText[] = "串口已经打开!";
inline constexpr char kPortOpenedText[] = "打开串口成功,当前使用端口为:";
inline constexpr char kBaudText[] = ";波特率为:";
// After the speed, for a raw TCP port: there the serial device server's setting holds.
inline constexpr char kServerSpeedText[] = "(由串口服务器设定)";
inline constexpr char kSentText[] = "命令发送成功!";
inline constexpr char kResponseText[] = "已经获得变送器响应!";

} // namespace hq5n::dialog
