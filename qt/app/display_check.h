#pragma once

#include "protocol/result.h"

namespace hq5n::qt {

// Whether the window system that Qt would pick can be reached, found before Qt is asked: Qt
// aborts the program when it cannot connect, with advice to reinstall it. Done when it can (or
// when a platform was named, which Qt then answers for); otherwise what is missing, in Chinese and
// English.
protocol::Status DisplayReached(int argc, char** argv);

} // namespace hq5n::qt
