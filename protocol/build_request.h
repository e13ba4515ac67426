#pragma once

#include <cstdint>

// Completes the request of kind g_nQueryKind for station g_nStation and returns it; the caller sends
// exactly 8 bytes from it.
std::uint8_t* BuildRequest();
