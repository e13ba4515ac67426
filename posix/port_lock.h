#pragma once

#include <string>

namespace hq5n::posix {

// The lock file that serial port programs on Linux take for a device, written as Qt Serial Port
// writes and reads it (/var/lock/LCK..ttyUSB0, or the first lock folder it can write), so that
// the window and the reader keep each other out both ways. A lock whose process is gone, or that
// was written before the machine last started, is taken over.
class PortLock {
  public:
    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Locks `device`, a canonical path; false when a living process holds it or no lock folder
    // can be written.
    bool Take(const std::string& device);
    void Release();

  private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace hq5n::posix
