#pragma once

// Waits for the condition a test needs rather than for a time that is usually enough.

#include <chrono>
#include <thread>

// True as soon as `condition()` is, false when `timeout` has passed first; looks every 20 ms.
template <class Condition> bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
