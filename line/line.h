#pragma once

#include "protocol/framing.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"
#include "protocol/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace hq5n::line {

// One serial line to the transmitters, opened for Modbus RTU (8 data bits, no parity, one stop bit,
// no flow control) with both queues empty: a device of this platform, or a port behind a serial
// device server. Every program here reads and writes the line through these members alone, so
// the rules above it (which frame answers which request) hold whatever the line is. Each line
// keeps the silence between frames itself, and never holds more input than a reply can use.
class Line {
  public:
    virtual ~Line() = default;

    // Releases the device; what was still queued either way is thrown away.
    virtual void Close() = 0;
    // True, and the device released, when it has gone away (adapter unplugged, far end closed).
    virtual bool CloseIfGone() = 0;
    // Waits up to `timeoutMs` for input (0: looks once) and appends what came to `bytes`, which
    // never grows past the input limit: beyond it, bytes wait in the driver until thrown away.
    // Where the line had fallen silent for 3.5 characters before a byte, as far as the line can
    // tell, a frame starts at it (`bytes.frameStarts`).
    virtual protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) = 0;
    // The whole frame within kWriteTimeout, or nothing of it left to go out later, glued to the
    // next one.
    virtual bool WriteFrame(std::span<const std::uint8_t> frame) = 0;
    // Throws away what the driver holds of the input.
    virtual void FlushInput() = 0;
    // Empty while no other program has had the device since the last look; otherwise who, in
    // UTF-8. What was read meanwhile may be that program's traffic and is no reply of ours.
    virtual std::string Intruder() = 0;
    // Who had the device open before we opened it and holds it still, once that is known (it is
    // looked for beside the first exchange); empty otherwise. Such a program gets none of our
    // requests.
    virtual std::string EarlierHolder() { return {}; }
    // What the operator should hear once of how the port was opened: a lock that a program that
    // has ended left on it, taken over. Empty otherwise. UTF-8.
    virtual std::string OpenNote() const { return {}; }
    // The line as records about it outlive this program: the device as the system names it,
    // whichever name opened it, or the server's address.
    virtual const std::string& Identity() const = 0;
    // False where the speed asked for is not the line's to set: a raw network port runs at the
    // server's own setting.
    virtual bool SetsSpeed() const { return true; }
    // How frames lie on the line: RTU's, or a Modbus TCP gateway's, numbered. A numbered reply is
    // never another program's: each connection carries its own. Records of owed requests have
    // nothing to guard there, and programs on connections of their own to one gateway would only
    // put each other in doubt.
    virtual protocol::Framing LineFraming() const { return protocol::Framing::Rtu; }
};

// A line, or why the port could not be opened, in UTF-8 and the operator's language.
using Opened = protocol::Result<std::unique_ptr<Line>>;

// How a program opens the port an operator names ("COM1", a device path, a network address).
using Opener = std::function<Opened(const std::string& portName, protocol::LineSpeed speed)>;

} // namespace hq5n::line
