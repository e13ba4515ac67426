#pragma once

#include <chrono>

namespace hq5n::protocol {

// What is left until `deadline`, in whole milliseconds rounded up so that a wait for them never
// ends early; 0 once it has passed.
inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace hq5n::protocol
