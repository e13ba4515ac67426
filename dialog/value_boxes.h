#pragma once

#include "protocol/quantities.h"

#include <array>
#include <string>

namespace hq5n::dialog {

// Which box shows which quantity, and the value text bound to it, in kind order.
struct ValueBox {
    protocol::QueryKind kind;
    int id; // IDC_ identifier
    std::string& text;
};

extern const std::array<ValueBox, protocol::kSingleValueKinds.size()> kValueBoxes;

// The text a single-value kind (every kind but QK_ALL) writes.
std::string& ValueText(protocol::QueryKind kind);

} // namespace hq5n::dialog
