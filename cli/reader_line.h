#pragma once

// The reader's serial line on this platform: the same members on each, so that the master above
// is written once.
#ifdef _WIN32
#include "win32/link/reader_line.h"
namespace hq5n::cli {
using ReaderLine = win32::ReaderLine;
}
#else
#include "posix/posix_line.h"
namespace hq5n::cli {
using ReaderLine = posix::PosixLine;
}
#endif
