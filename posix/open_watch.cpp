/*
 * Counts other programs' opens and closes of one device from inotify events. These queue in the
 * kernel until Intruder() drains them without blocking, and OtherHolders() is asked for names only
 * when the drain or the count points to somebody.
 */
#include "posix/open_watch.h"

#include "language/translation.h"
#include "posix/device_holders.h"

#include <array>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace hq5n::posix {

void OpenWatch::Start(const std::string& device) {
    Stop();
    m_device = device;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && inotify_add_watch(m_fd, device.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_fd);
        // Without a watch, Intruder() reports nobody.
        m_fd = -1;
    }
}

void OpenWatch::Stop() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_others = 0;
}

std::string OpenWatch::Intruder() {
    // An open and a close between two looks bring m_others back to 0; this flag still reports the
    // visit.
    bool came = false;
    alignas(inotify_event) std::array<char, 4096> events{};
    ssize_t n = 0;
    while (m_fd >= 0 && (n = ::read(m_fd, events.data(), events.size())) > 0) {
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, events.data() + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_OPEN) != 0) {
                ++m_others;
                came = true;
            } else if ((event.mask & IN_CLOSE) != 0 && m_others > 0) {
                // The check for a count above 0 keeps closes of opens older than the watch from
                // taking it negative.
                --m_others;
            } else if ((event.mask & IN_Q_OVERFLOW) != 0) {
                came = true; // opens were lost: who is there is no longer known
            }
        }
    }
    if (!came && m_others == 0)
        return {};
    const std::vector<std::string> holders = OtherHolders(m_device);
    return holders.empty() ? language::Tr("另一个程序") : HolderNames(holders);
}

} // namespace hq5n::posix
