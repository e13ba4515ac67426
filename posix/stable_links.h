#pragma once

#include <string>
#include <vector>

namespace hq5n::posix {

// Where udev keeps a name for each USB serial adapter that stays when it is plugged in again,
// unlike its /dev/ttyUSBn.
inline constexpr char kStableLinkDir[] = "/dev/serial/by-id";

// The links in `byIdDir` that lead to `device`, an absolute path without links; found from the
// links' text, without looking at the device.
std::vector<std::string> StableLinks(const std::string& device, const std::string& byIdDir = kStableLinkDir);

} // namespace hq5n::posix
