#pragma once

#include "protocol/result.h"

#include <string>

namespace hq5n::posix {

// Why the serial device at `path` cannot be opened, and what the operator can do about it, found
// from the device itself, in UTF-8: a serial port library reports "permission denied" and "in use
// by another program" alike. The device is not opened again for it: opening a serial port raises
// its modem control lines, which on an RS-485 adapter can switch the line driver or reset a device.
// `openError` is what opening the device itself said (errno), where that is known; 0 otherwise.
protocol::Failure OpenFailure(const std::string& path, int openError = 0);

} // namespace hq5n::posix
