/*
 * Scans for other holders, on a separate thread where one can be had, and keeps the answer: the
 * first Found() collects it, later ones reuse it.
 */
#include "posix/earlier_holders.h"

#include "posix/device_holders.h"

#include <system_error>

namespace hq5n::posix {

void EarlierHolders::Look(const std::string& device) {
    Forget();
    m_device = device;
    try {
        m_search = std::async(std::launch::async, OtherHolders, device);
    } catch (const std::system_error&) {
        // No thread to spare: searched when its answer is needed.
        m_search = std::async(std::launch::deferred, OtherHolders, device);
    }
}

std::string EarlierHolders::Found() {
    if (m_search.valid())
        m_holders = m_search.get();
    return HolderNames(m_holders);
}

std::string EarlierHolders::Intruder(OpenWatch& watch) {
    const std::string earlier = Found();
    // Read even when an earlier holder is known, since this also empties the watch's queue of
    // events.
    const std::string later = watch.Intruder();
    return earlier.empty() ? later : earlier;
}

std::string EarlierHolders::StillHolding() {
    if (m_search.valid() || m_holders.empty())
        return {};
    m_holders = OtherHolders(m_device);
    return HolderNames(m_holders);
}

void EarlierHolders::Forget() {
    // Dropping a scan that still runs on its thread waits for it to end.
    m_search = {};
    m_holders.clear();
}

} // namespace hq5n::posix
