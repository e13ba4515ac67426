#pragma once

#include "protocol/result.h"

#include <windows.h>

#include <string>

namespace hq5n::win32 {

// Why the port `portName` cannot be opened, from the system's error code, in UTF-8 and the
// operator's language: no such port, in use by another program, not a serial device.
protocol::Failure OpenFailure(const std::string& portName, DWORD error);

} // namespace hq5n::win32
