#pragma once

// The link's notice texts, UTF-8.
inline constexpr char kPortAlreadyOpenText[] = "串口已经打开!";
inline constexpr char kPortOpenFailedText[] = "串口打开失败!";
inline constexpr char kPortOpenedText[] = "打开串口成功,当前使用端口为:";
inline constexpr char kBaudText[] = ";波特率为:";
inline constexpr char kPortNotOpenText[] = "串口未打开!";
inline constexpr char kSendFailedText[] = "命令发送失败!";
inline constexpr char kSentText[] = "命令发送成功!";
inline constexpr char kNoResponseText[] = "未获得变送器响应!";
inline constexpr char kResponseText[] = "已经获得变送器响应!";
