#pragma once

#include <cstdint>

namespace hq5n::dialog {

// Completes the request of kind g_nQueryKind for station g_nStation in its table entry and returns
// that entry; the caller sends exactly 8 bytes from it.
std::uint8_t* BuildRequest();

} // namespace hq5n::dialog
