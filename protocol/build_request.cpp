/*
 * Finishes a request inside the shared table, so the returned pointer refers to the table's own
 * entry.
 */
#include "protocol/build_request.h"

#include "protocol/crc16.h"
#include "protocol/protocol_state.h"

std::uint8_t* BuildRequest() {
    RequestFrame& frame = g_RequestTable[g_nQueryKind];
    CompleteRequest(frame, g_nStation);
    return frame.data();
}

void CompleteRequest(RequestFrame& frame, int station) {
    frame[0] = static_cast<std::uint8_t>(station & 0xFF);
    // The CRC covers the station byte, which must be set first.
    const std::uint16_t crc = CRC16(frame.data(), 6);
    frame[6] = static_cast<std::uint8_t>(crc >> 8);
    frame[7] = static_cast<std::uint8_t>(crc & 0xFF);
}
