/*
 * Completes a copy of a catalogue frame; the station goes in first because the CRC covers it.
 */
#include "protocol/request_table.h"

#include "protocol/crc16.h"

namespace hq5n::protocol {

RequestFrame MakeRequest(QueryKind kind, std::uint8_t station) {
    RequestFrame frame = kRequestCatalogue[static_cast<std::size_t>(kind)];
    frame[0] = station;
    PlaceCrc(frame);
    return frame;
}

} // namespace hq5n::protocol
