#pragma once

#include <string>

namespace hq5n::posix {

// The folder of the machine's standard serial ports' devices.
inline constexpr char kStandardPortDir[] = "/dev";

// The device a port name opens: "COMn" in any letter case is the n-th standard serial port,
// ttyS(n-1) in `comFolder`; a name that starts with / is a path; any other name is looked up under
// /dev/.
std::string DevicePath(const std::string& portName, const std::string& comFolder);

// The device at `device` as records about its line name it: its device number, the file system its
// node is on, and when the node was made, so that every name of one device finds one record, and
// an adapter plugged in anew, or a pseudo-terminal made again under a freed number, is a line of
// its own.
std::string LineIdentity(const std::string& device);

} // namespace hq5n::posix
