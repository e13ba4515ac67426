#pragma once

#include "protocol/result.h"

#include <string>

namespace hq5n::posix {

// Whether the terminal device at `path` may be a port for us; why not (Invalid), in UTF-8. The
// kernel's console (on servers, virtual machines and gateways often the first serial port) and the
// terminal we run in are someone's screen and keyboard: setting them raw and writing Modbus frames
// onto them would break both. Told from the device's numbers, without opening it.
protocol::Status NotReserved(const std::string& path);

} // namespace hq5n::posix
