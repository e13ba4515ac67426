#pragma once

#include "protocol/line_settings.h"

#include <string_view>

namespace hq5n::dialog {

// The link settings the window offers: the port box's items and the speed box's, each speed's
// name as the operator reads it, and what the window starts with.
inline constexpr const char* kPortItems[] = {"COM1", "COM2"};
inline constexpr const char* kSpeedNames[] = {"4800BPS", "9600BPS"};
inline constexpr const char* kDefaultPort = kPortItems[0];
inline constexpr const char* kDefaultBaud = kSpeedNames[1];

// Any speed text but 4800's is 9600, the transmitter's default.
constexpr protocol::LineSpeed SpeedNamed(std::string_view text) {
    return text == kSpeedNames[0] ? protocol::LineSpeed::Bps4800 : protocol::LineSpeed::Bps9600;
}

} // namespace hq5n::dialog
