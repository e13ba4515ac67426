#pragma once

#include "posix/open_watch.h"

#include <future>
#include <string>
#include <vector>

namespace hq5n::posix {

// The programs that had a device open before we did and hold it still: they would take our
// requests' replies, or answer them with their own traffic. Looked for once the device is ours and
// watched, so that nobody can slip in between; on a busy machine the search takes longer than an
// exchange, so it runs beside the first one, whose reply waits for it.
class EarlierHolders {
  public:
    // Begins the search among the other processes for holders of `device`, a canonical path.
    void Look(const std::string& device);
    // Who has had the device besides us since the last look: the programs found holding it from
    // before, else those `watch` saw open it after us.
    std::string Intruder(OpenWatch& watch);
    // Who of those found holds the device still, asked again until they have let go; empty while
    // the search runs or once nobody does.
    std::string StillHolding();
    void Forget();

  private:
    // Who of them holds it, as last known and as the operator reads it, waiting for the search if
    // it still runs; empty when nobody.
    std::string Found();
    std::string m_device;
    std::future<std::vector<std::string>> m_search;
    std::vector<std::string> m_holders;
};

} // namespace hq5n::posix
