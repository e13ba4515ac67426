#pragma once

// The window's behaviour without a window or a port: controls as texts by identifier, timer 1
// fired by hand, and a serial line whose far end answers from a script.

#include "dialog/transmitter_behaviour.h"
#include "line/line.h"
#include "support/frames.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

using namespace hq5n::dialog;
using namespace hq5n::protocol;

inline int NextWire() {
    static int wires = 0;
    return ++wires;
}

// The far end of every FakeLine: the ports that exist, what was sent, what comes back. Each is a
// bus of its own, whose records of owed requests no other wire takes.
struct FakeWire {
    int id = NextWire();
    std::set<std::string> ports = {"COM1"};
    std::optional<LineSpeed> openedAt; // the speed of the latest open
    int opens = 0;
    std::vector<Bytes> sent;                 // every frame written, in order
    std::deque<Bytes> answers;               // each written frame is answered by the next of these, if any
    Bytes input;                             // what waits to be read
    std::vector<std::size_t> silences;       // where in `input` the line fell silent between frames
    std::vector<std::size_t> answerSilences; // where in the next answer it falls silent
    bool writeFails = false;
    bool gone = false;      // the adapter has been pulled
    std::string intruder;   // another program that has had the device since the last look
    std::string openedName; // the port opened last
};

inline FakeWire& Wire() {
    static FakeWire wire;
    return wire;
}

class FakeLine : public hq5n::line::Line {
  public:
    explicit FakeLine(std::string identity)
        : m_identity(std::move(identity)) {}
    void Close() override { FlushInput(); }
    bool CloseIfGone() override { return Wire().gone; }
    LineInput Take(LineBytes& bytes, int) override {
        Bytes& input = Wire().input;
        const auto n = std::min(input.size(), bytes.data.size() - bytes.size);
        if (n == 0)
            return LineInput::None;
        std::copy_n(input.begin(), n, bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::size_t>& silences = Wire().silences;
        for (const std::size_t at : silences)
            if (at < n)
                bytes.frameStarts.Add(bytes.size + at);
        std::erase_if(silences, [n](std::size_t& at) { return at < n || ((at -= n), false); });
        bytes.size += n;
        return LineInput::Some;
    }
    void FlushInput() override {
        Wire().input.clear();
        Wire().silences.clear();
    }
    std::string Intruder() override { return std::exchange(Wire().intruder, {}); }
    const std::string& Identity() const override { return m_identity; }
    bool WriteFrame(std::span<const std::uint8_t> frame) override {
        FakeWire& wire = Wire();
        if (wire.writeFails || wire.gone)
            return false;
        wire.sent.emplace_back(frame.begin(), frame.end());
        if (!wire.answers.empty()) {
            for (const std::size_t at : std::exchange(wire.answerSilences, {}))
                wire.silences.push_back(wire.input.size() + at);
            wire.input.insert(wire.input.end(), wire.answers.front().begin(), wire.answers.front().end());
            wire.answers.pop_front();
        }
        return true;
    }

  private:
    std::string m_identity;
};

inline constexpr char kNoSuchPort[] = "(no such port)";

inline hq5n::line::Opened OpenFakeLine(const std::string& portName, LineSpeed speed) {
    FakeWire& wire = Wire();
    if (!wire.ports.contains(portName) || wire.gone)
        return Failure{FailureKind::Missing, kNoSuchPort};
    wire.openedAt = speed;
    wire.openedName = portName;
    ++wire.opens;
    // Tests run side by side in processes of their own, and must not take each other's records.
    static const std::string process = std::to_string(std::random_device()());
    return std::make_unique<FakeLine>("fake-" + process + "-" + std::to_string(wire.id) + " " + portName);
}

class FakeEdition : public TransmitterBehaviour {
  public:
    explicit FakeEdition(Notices& notices)
        : TransmitterBehaviour(notices, OpenFakeLine, kReplyWait) {}

    // What the window does once it is up.
    void InitDialog() {
        UpdateData(false);
        OpenPort();
    }

    // Timer 1 comes due, if it runs.
    void FireTimer() {
        if (timer)
            OnTimer(REPLY_TIMER_ID);
    }

    std::map<int, std::string> shown;               // every control's text
    std::optional<std::chrono::milliseconds> timer; // timer 1's interval while it runs
    std::optional<int> ended;                       // the result the dialog ended with

  protected:
    void DDX_Text(int id, std::string& value, bool saving) override { Exchange(id, value, saving); }
    void DDX_CBString(int id, std::string& value, bool saving) override { Exchange(id, value, saving); }
    std::string WindowText(int id) const override {
        const auto text = shown.find(id);
        return text == shown.end() ? std::string() : text->second;
    }
    void SetTimer(int, std::chrono::milliseconds interval) override { timer = interval; }
    void KillTimer(int) override { timer.reset(); }
    void EndDialog(int result) override { ended = result; }

  private:
    void Exchange(int id, std::string& value, bool saving) {
        if (saving)
            value = shown[id];
        else
            shown[id] = value;
    }
};
