#pragma once

#include "dialog/serial_line.h"

#include <memory>
#include <string>

namespace hq5n::dialog {

// Opens a port named tcp://HOST:PORT or rfc2217://HOST:PORT, the same way in both editions, as the
// window's serial line. On failure it returns nothing and says why in `reason`.
std::unique_ptr<SerialLine> OpenNetworkLine(const std::string& portName, protocol::LineSpeed speed,
                                            std::string& reason);

} // namespace hq5n::dialog
