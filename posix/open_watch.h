#pragma once

#include <string>

namespace hq5n::posix {

// Programs that open a device while we hold it. The terminal's exclusive mode keeps out every
// later opener but one with CAP_SYS_ADMIN, and a root program that polls the same device would
// take our replies or hand us its own. The kernel reports every open and close of the device's
// inode, whichever name it was opened by.
class OpenWatch {
  public:
    OpenWatch() = default;
    ~OpenWatch() { Stop(); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // From now on, after our own open of `device`, a canonical path.
    void Start(const std::string& device);
    // Before our own close.
    void Stop();

    // Empty while we have been alone on the device since the last look; otherwise who holds it
    // beside us now ("mbpoll(进程 12)"), or, when it has let go again, that another program had
    // it. Nothing read meanwhile can be told from that program's traffic.
    std::string Intruder();

  private:
    int m_fd = -1;
    int m_others = 0; // opens by others not yet closed
    std::string m_device;
};

} // namespace hq5n::posix
