#pragma once

#include <string>
#include <vector>

namespace hq5n::win32 {

// The serial ports this machine has now, as the system lists them ("COM3", …), in UTF-8.
std::vector<std::string> PresentSerialPorts();

} // namespace hq5n::win32
