#pragma once

#include "protocol/line_settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hq5n::protocol {

// Bytes taken off the line, at most as many as a program ever holds, kept without allocating: a
// poll takes a reply every few milliseconds for weeks.
struct LineBytes {
    std::array<std::uint8_t, kInputLimit> data{};
    std::size_t size = 0;

    std::span<const std::uint8_t> View() const { return {data.data(), size}; }
    bool Empty() const { return size == 0; }
    bool Full() const { return size == data.size(); }
    // The first `count` bytes are done with.
    void DropFront(std::size_t count) {
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(count),
                  data.begin() + static_cast<std::ptrdiff_t>(size), data.begin());
        size -= count;
    }
};

// What a wait for input found.
enum class LineInput { Some, None, Gone };

} // namespace hq5n::protocol
