#pragma once

#include "protocol/result.h"

#include <string>
#include <string_view>

namespace hq5n::mqtt {

// The folder for what outlives a run (the readings kept for a broker, the plant's history): the
// service's state directory (systemd's STATE_DIRECTORY), else $XDG_STATE_HOME/hq5n, else
// ~/.local/state/hq5n; made if it is not there yet. The path of `fileName` in it.
protocol::Result<std::string> StateFile(const std::string& fileName);

// `text` (a host, a prefix, a port name) as a part of a file name: its slashes and any character a
// file name should not hold made harmless.
std::string FileNamePart(std::string_view text);

} // namespace hq5n::mqtt
