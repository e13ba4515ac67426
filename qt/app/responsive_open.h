#pragma once

#include "line/line.h"

namespace hq5n::qt {

// `open`, run where a connection to a serial device server may take seconds (a server that does
// not accept, RFC 2217's confirmation) on a thread of its own, while the window keeps painting
// under the busy cursor. Keys and clicks meanwhile wait, in order, until the open is done: the
// behaviour behind the window stays one thing at a time. A local device opens at once, here.
line::Opener Responsive(line::Opener open);

} // namespace hq5n::qt
