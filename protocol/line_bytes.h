#pragma once

#include "protocol/line_settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hq5n::protocol {

// Where bytes came after 3.5 characters of silence, as far as the line saw: RTU frames end there,
// so what came before is a frame of its own, noise perhaps, and is never glued to what follows.
// A burst of noise may make more frames than are kept; what lies beyond them is judged as one.
struct FrameStarts {
    std::array<std::size_t, 8> at{};
    std::size_t count = 0;

    std::span<const std::size_t> View() const { return {at.data(), count}; }
    void Add(std::size_t position) {
        if (position > 0 && count < at.size() && (count == 0 || at[count - 1] < position))
            at[count++] = position;
    }
    // The first `dropped` bytes are gone: starts at or before them with them.
    void DropFront(std::size_t dropped) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (at[i] > dropped)
                at[kept++] = at[i] - dropped;
        count = kept;
    }
};

// Bytes taken off the line, at most as many as a program ever holds, kept without allocating: a
// poll takes a reply every few milliseconds for weeks.
struct LineBytes {
    std::array<std::uint8_t, kInputLimit> data{};
    std::size_t size = 0;
    FrameStarts frameStarts;

    std::span<const std::uint8_t> View() const { return {data.data(), size}; }
    bool Empty() const { return size == 0; }
    bool Full() const { return size == data.size(); }
    void Clear() { *this = {}; }
    // The first `count` bytes are done with.
    void DropFront(std::size_t count) {
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(count),
                  data.begin() + static_cast<std::ptrdiff_t>(size), data.begin());
        size -= count;
        frameStarts.DropFront(count);
    }
};

// What a wait for input found.
enum class LineInput { Some, None, Gone };

} // namespace hq5n::protocol
