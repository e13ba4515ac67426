#pragma once

#include "language/translation.h"

#include <string>

namespace hq5n::line {

// What the operator is told of a port that cannot be opened, in the same words on every platform,
// UTF-8. `port` as the operator knows it: "设备 /dev/ttyUSB0", "串口 COM3", a path.
inline std::string NotThereText(const std::string& port) {
    return language::Tr("{1} 不存在。请检查端口名称,以及 USB 串口适配器是否已插好。", {port});
}
inline std::string InUseText(const std::string& port) {
    return language::Tr("{1} 正被其他程序占用,请关闭使用该串口的程序后重试。", {port});
}
inline std::string NotSerialText(const std::string& port) {
    return language::Tr("{1} 不是串口设备。", {port});
}

} // namespace hq5n::line
