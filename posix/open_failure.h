#pragma once

#include <string>
#include <vector>

namespace hq5n::posix {

// Why the serial device at `path` cannot be opened, and what the operator can do about it, found
// from the device itself, in UTF-8: a serial port library reports "permission denied" and "in use
// by another program" alike. The device is not opened again for it: opening a serial port raises
// its modem control lines, which on an RS-485 adapter can switch the line driver or reset a device.
// `openError` is what opening the device itself said (errno), where that is known; 0 otherwise.
std::string OpenFailureReason(const std::string& path, int openError = 0);

// Other processes with `device` (a canonical path) open, as "program(进程 pid)", from the text of
// their file descriptors' links: reading a link never waits on the file system behind it, so a hung
// mount cannot freeze the program. Our own process is left out.
std::vector<std::string> OtherHolders(const std::string& device);

} // namespace hq5n::posix
