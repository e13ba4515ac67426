#pragma once

#include "protocol/line_settings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hq5n::dialog {

// One serial device opened for Modbus RTU (8 data bits, no parity, one stop bit, no flow control),
// as each edition provides it. Never more input is held than a reply can use.
class SerialLine {
  public:
    virtual ~SerialLine() = default;

    // Clears both queues and releases the device.
    virtual void Close() = 0;
    // True, and the device released, when it has gone away (adapter unplugged, far end closed).
    virtual bool CloseIfGone() = 0;
    // The bytes waiting, taken from the driver up to kInputLimit; nothing is read away.
    virtual int Queued() = 0;
    virtual int Read(std::uint8_t* buffer, int maximum) = 0;
    // Everything waiting, ours and the driver's: what came before a request is never its reply.
    virtual void DiscardInput() = 0;
    // Sends the whole frame within kWriteTimeout, or leaves nothing of it to go out later.
    virtual bool Write(const std::uint8_t* frame, int length) = 0;
    // Empty while no other program has had the device since the last look; otherwise who, in
    // UTF-8. What was read meanwhile may be that program's traffic and is no reply of ours.
    virtual std::string Intruder() = 0;
    // The line as records about it outlive this program: the device as the system names it,
    // whichever name opened it.
    virtual std::string Identity() const = 0;
};

// How an edition opens the port an operator names ("COM1", or what its platform calls a device) at
// `speed` with both queues empty. On failure it returns nothing and says why in `reason`, in UTF-8
// and the operator's language.
using LineOpener = std::unique_ptr<SerialLine> (*)(const std::string& portName, protocol::LineSpeed speed,
                                                   std::string& reason);

} // namespace hq5n::dialog
