#pragma once

#include "dialog/notices.h"
#include "line/line.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"
#include "protocol/request_ledger.h"

#include <cstdint>
#include <string>
#include <utility>

namespace hq5n::dialog {

// The window's serial port operations, over the link state. Each reports its outcome to the
// operator itself and returns 1 or a byte count on success, 0 on failure, -1 where no port is open.
class PortOperations {
  public:
    // `openPort` opens every port name the operator may type, devices and network ports alike.
    PortOperations(Notices& notices, line::Opener openPort)
        : m_notices(notices)
        , m_openPort(std::move(openPort)) {}

    int ReadReply(std::uint8_t* buffer, int maximum);
    int DrainInput(std::uint8_t* buffer, int maximum);
    int SendFrame(const std::uint8_t* frame, int length);
    int OpenPort();
    void ClosePort();

    // Where the line fell silent within what ReadReply last took, as far as the line could see.
    const protocol::FrameStarts& ReplyFrames() const { return m_replyFrames; }
    // What the port has been asked and not yet answered.
    protocol::RequestLedger& Ledger() { return m_ledger; }
    // Puts what the port is still owed on record for the next program on it, once a reply has
    // been judged: a window that is killed leaves no more and no less.
    void RecordOwed();

  private:
    void ForgetPortIfGone();
    // What has come, up to `maximum` bytes: the rest stays in the driver.
    int TakeInput(std::uint8_t* buffer, int maximum);

    Notices& m_notices;
    line::Opener m_openPort;
    protocol::RequestLedger m_ledger;
    protocol::FrameStarts m_replyFrames;
    protocol::LineSpeed m_speed = protocol::LineSpeed::Bps9600; // of the port open
};

} // namespace hq5n::dialog
