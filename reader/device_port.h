#pragma once

#include "line/line.h"
#include "protocol/line_settings.h"

#include <string>

namespace hq5n::reader {

// The reader's serial devices, in a file of each platform's own.

// Opens the device a port name names, as this platform names devices.
line::Opened OpenDevice(const std::string& portName, protocol::LineSpeed speed);

// The device a port name opens, as the reader's messages name it.
std::string DeviceName(const std::string& portName);

} // namespace hq5n::reader
