#pragma once

#include "protocol/line_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hq5n::line {

// Bytes read off a port as they came, while a window waits, until its reply is taken: the driver's
// queue, read only at the end of the wait, no longer tells when each byte came, and with it where
// the line fell silent between noise and the reply.
class Arrivals {
  public:
    bool Empty() const { return m_bytes.Empty(); }
    std::size_t Size() const { return m_bytes.size; }
    // Where the next bytes read go.
    std::span<std::uint8_t> Room() { return std::span(m_bytes.data).subspan(m_bytes.size); }
    // `count` bytes were read into Room(), the line having been silent before them or not.
    void Came(std::size_t count, bool afterSilence) {
        if (count == 0)
            return;
        if (afterSilence) {
            if (m_bytes.size > 0)
                m_bytes.frameStarts.Add(m_bytes.size);
            else
                m_silenceInFront = true;
        }
        m_bytes.size += count;
    }
    // Appends what came to `bytes`, as far as it has room, with the frames that start in it.
    void HandOver(protocol::LineBytes& bytes) {
        const std::size_t taken = std::min(m_bytes.size, bytes.data.size() - bytes.size);
        if (m_silenceInFront)
            bytes.frameStarts.Add(bytes.size);
        for (const std::size_t start : m_bytes.frameStarts.View())
            if (start < taken)
                bytes.frameStarts.Add(bytes.size + start);
        std::copy_n(m_bytes.data.begin(), taken,
                    bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
        bytes.size += taken;
        const auto starts = m_bytes.frameStarts.View();
        m_silenceInFront = std::find(starts.begin(), starts.end(), taken) != starts.end();
        m_bytes.DropFront(taken);
    }
    void Clear() {
        m_bytes.Clear();
        m_silenceInFront = false;
    }

  private:
    protocol::LineBytes m_bytes;
    bool m_silenceInFront = false; // before the first byte held, after those handed over
};

} // namespace hq5n::line
