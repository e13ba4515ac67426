#pragma once

#include "link/notices.h"

#include <chrono>
#include <cstdint>

// The serial port operations, over the link state. Each reports its outcome to the operator itself
// and returns 1 or a byte count on success, 0 on failure, -1 where no port is open.
class SerialLink {
  public:
    explicit SerialLink(Notices& notices)
        : m_notices(notices) {}

    int ReadReply(std::uint8_t* buffer, int maximum);
    int DrainInput(std::uint8_t* buffer, int maximum);
    int SendFrame(const std::uint8_t* frame, int length);
    int OpenPort();
    void ClosePort();

    // Waits until the bytes queued so far hold a whole reply to a request of `kind`, or the timeout
    // has passed; true when a reply is complete. Reads nothing away.
    bool WaitForReply(int kind, std::chrono::milliseconds timeout);

  private:
    void ForgetPortIfGone();
    int Queued();

    Notices& m_notices;
};
