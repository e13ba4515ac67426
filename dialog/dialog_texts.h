/*
 * Holds the window's fixed notice wording; the two texts ending in a colon are completed by
 * appending the port or the station text.
 */
#pragma once

namespace hq5n::dialog {

// The window's own notice texts, UTF-8.
inline constexpr char kBusyText[] = "系统正在执行其他命令!";
inline constexpr char kCommandFailedText[] = "执行命令失败!";
inline constexpr char kBusyNoLinkChangeText[] = "系统正在执行命令,不能更改通讯参数!";
inline constexpr char kPortSetText[] = "当前设置串口为:";
inline constexpr char kStationSetText[] = "当前设置工位号为:";
inline constexpr char kStationInvalidText[] = "工位号无效,请输入0到255之间的整数!";

} // namespace hq5n::dialog
