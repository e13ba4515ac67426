#pragma once

#include "dialog/transmitter_behaviour.h"

#include <array>

namespace hq5n::dialog {

// A button and the handler its click runs.
struct Command {
    int id; // IDC_ identifier
    void (TransmitterBehaviour::*handler)();
};

// The window's commands, in the order of its message map; timer 1 comes after IDC_EXIT.
extern const std::array<Command, 13> kMessageMap;

} // namespace hq5n::dialog
