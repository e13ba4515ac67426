#pragma once

// The simulated transmitter holding the known values (support/known_values.h), serving on a
// pseudo-terminal of its own: each reply `replyDelayMs` after it takes the request up, `paced` at
// the real character rate.

#include "sim/pty_server.h"
#include "support/known_values.h"

#include <memory>

inline std::unique_ptr<hq5n::sim::PtyServer> KnownSimulator(int replyDelayMs = 0, bool paced = false) {
    hq5n::sim::SimulatorSettings settings;
    settings.fixed = KnownValues();
    settings.replyDelayMs = replyDelayMs;
    settings.paced = paced;
    auto sim = std::make_unique<hq5n::sim::PtyServer>(settings);
    sim->Start();
    return sim;
}
