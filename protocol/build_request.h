#pragma once

#include "protocol/request_table.h"

#include <cstdint>

// Completes the request of kind g_nQueryKind for station g_nStation and returns it; the caller sends
// exactly 8 bytes from it.
std::uint8_t* BuildRequest();

// Puts the low 8 bits of `station` and the CRC into `frame`, a copy of a catalogue entry.
void CompleteRequest(RequestFrame& frame, int station);
