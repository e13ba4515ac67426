#pragma once

#include <optional>
#include <string>

namespace hq5n::posix {

// Why the terminal device at `path` is no port for us, in UTF-8; none when it may be used. The
// kernel's console (on servers, virtual machines and gateways often the first serial port) and the
// terminal we run in are someone's screen and keyboard: setting them raw and writing Modbus frames
// onto them would break both. Told from the device's numbers, without opening it.
std::optional<std::string> ReservedTerminalReason(const std::string& path);

} // namespace hq5n::posix
