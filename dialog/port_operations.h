#pragma once

#include "dialog/notices.h"
#include "dialog/serial_line.h"
#include "protocol/request_ledger.h"

#include <cstdint>
#include <string>

namespace hq5n::dialog {

// The window's serial port operations, over the link state. Each reports its outcome to the
// operator itself and returns 1 or a byte count on success, 0 on failure, -1 where no port is open.
class PortOperations {
  public:
    PortOperations(Notices& notices, LineOpener openLine)
        : m_notices(notices)
        , m_openLine(openLine) {}

    int ReadReply(std::uint8_t* buffer, int maximum);
    int DrainInput(std::uint8_t* buffer, int maximum);
    int SendFrame(const std::uint8_t* frame, int length);
    int OpenPort();
    void ClosePort();

    // What the port has been asked and not yet answered.
    protocol::RequestLedger& Ledger() { return m_ledger; }

  private:
    void ForgetPortIfGone();

    Notices& m_notices;
    LineOpener m_openLine;
    protocol::RequestLedger m_ledger;
};

} // namespace hq5n::dialog
