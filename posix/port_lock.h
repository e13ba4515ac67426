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
    // Why the latest Take failed where no program holds the device: a lock left by a program that
    // has ended, which this user may not remove (another user's, in a folder only its owner may
    // delete from). Empty otherwise. UTF-8, for the operator.
    const std::string& Refusal() const { return m_refusal; }
    // What the latest Take that succeeded took over: a lock left by a program that has ended, named
    // with its process, for the operator to hear once. Empty when there was none. UTF-8.
    const std::string& TakenOver() const { return m_takenOver; }

  private:
    std::string m_path;
    int m_fd = -1;
    std::string m_refusal;
    std::string m_takenOver;
};

} // namespace hq5n::posix
