#pragma once

#include "protocol/query_kind.h"

#include <array>
#include <cstdint>

using RequestFrame = std::array<std::uint8_t, 8>;

// The ten read-holding-registers requests in kind order. Writable on purpose: BuildRequest completes
// the current kind's entry in place (station byte and CRC) and that entry is what goes on the line.
extern std::array<RequestFrame, QK_COUNT> g_RequestTable;

// The transmitter addresses bytes of its value block, so a kind's start address is also the byte
// offset of its quantity inside the all-values reply.
int StartAddress(int kind);
int RegisterCount(int kind);
