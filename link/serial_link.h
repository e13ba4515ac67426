#pragma once

#include "link/notices.h"

#include <cstdint>

// The window's serial port operations, over the link state. Each reports its outcome to the
// operator itself and returns 1 or a byte count on success, 0 on failure, -1 where no port is open.
class SerialLink {
  public:
    explicit SerialLink(Notices& notices)
        : m_notices(notices) {}

    int ReadReply(std::uint8_t* buffer, int maximum);
    int DrainInput(std::uint8_t* buffer, int maximum);
    int SendFrame(const std::uint8_t* frame, int length);
    int OpenPort();
    void ClosePort();

  private:
    void ForgetPortIfGone();

    Notices& m_notices;
};
