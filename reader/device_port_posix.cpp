/*
 * Implements the reader's device calls by passing the port name unchanged to the posix layer and
 * returning its result.
 */
#include "reader/device_port.h"

#include "posix/port_name.h"
#include "posix/posix_line.h"

namespace hq5n::reader {

line::Opened OpenDevice(const std::string& portName, protocol::LineSpeed speed) {
    return posix::OpenPosixLine(portName, speed);
}

std::string DeviceName(const std::string& portName) { return posix::DevicePath(portName); }

} // namespace hq5n::reader
