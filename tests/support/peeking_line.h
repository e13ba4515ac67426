/*
 * Puts a store of bytes in front of a wrapped line. WaitForInput fills the store from the line,
 * and Take empties it before reading the line again, so bytes keep their order. Close and
 * FlushInput drop the store as well.
 */
#pragma once

// A line whose input a test can wait for without reading it away: what comes is taken from the
// real line into a store of its own, which every Take hands out first.

#include "line/line.h"

#include <algorithm>
#include <chrono>
#include <memory>

class PeekingLine : public hq5n::line::Line {
  public:
    explicit PeekingLine(std::unique_ptr<hq5n::line::Line> line)
        : m_line(std::move(line)) {}

    // Until `count` bytes have come, or `wait` has passed.
    bool WaitForInput(std::size_t count, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (m_held.size < count) {
            // Rounded up, so that a last fraction of a millisecond does not count as time run out.
            // With 120 ms left and nothing coming, the waits below are about 50, 50 and 20 ms.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // A full store ends the wait early, so a count beyond its capacity gives false.
            if (left.count() <= 0 || m_held.Full())
                return false;
            if (m_line->Take(m_held, static_cast<int>(std::min<long>(left.count(), 50))) ==
                hq5n::protocol::LineInput::Gone)
                return false;
        }
        return true;
    }
    std::size_t Held() const { return m_held.size; }

    void Close() override {
        m_held.size = 0;
        m_line->Close();
    }
    bool CloseIfGone() override { return m_line->CloseIfGone(); }
    hq5n::protocol::LineInput Take(hq5n::protocol::LineBytes& bytes, int timeoutMs) override {
        if (m_held.Empty())
            return m_line->Take(bytes, timeoutMs);
        // Bounded by the room in the caller's buffer: with 10 bytes held and room for 4, 4 are
        // appended and the other 6 move to the front for the next Take. The timeout is not used
        // here, and no room gives None.
        const std::size_t n = std::min(m_held.size, bytes.data.size() - bytes.size);
        std::copy_n(m_held.data.begin(), n, bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
        bytes.size += n;
        std::copy(m_held.data.begin() + static_cast<std::ptrdiff_t>(n),
                  m_held.data.begin() + static_cast<std::ptrdiff_t>(m_held.size), m_held.data.begin());
        m_held.size -= n;
        return n > 0 ? hq5n::protocol::LineInput::Some : hq5n::protocol::LineInput::None;
    }
    bool WriteFrame(std::span<const std::uint8_t> frame) override { return m_line->WriteFrame(frame); }
    void FlushInput() override {
        m_held.size = 0;
        m_line->FlushInput();
    }
    std::string Intruder() override { return m_line->Intruder(); }
    std::string EarlierHolder() override { return m_line->EarlierHolder(); }
    const std::string& Identity() const override { return m_line->Identity(); }
    bool SetsSpeed() const override { return m_line->SetsSpeed(); }

  private:
    std::unique_ptr<hq5n::line::Line> m_line;
    hq5n::protocol::LineBytes m_held;
};

// Every line `open` opens, as a PeekingLine.
inline hq5n::line::Opener Peeking(hq5n::line::Opener open) {
    return [open = std::move(open)](const std::string& portName,
                                    hq5n::protocol::LineSpeed speed) -> hq5n::line::Opened {
        hq5n::line::Opened opened = open(portName, speed);
        // A failed opening is passed on as it is, as it holds no line to wrap.
        if (!opened)
            return opened;
        return std::make_unique<PeekingLine>(std::move(*opened));
    };
}
