#pragma once

// The window's behaviour without a window or a port: controls as texts by identifier, timer 1
// fired by hand, and a serial line whose far end answers from a script.

#include "dialog/serial_line.h"
#include "dialog/transmitter_behaviour.h"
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

// The far end of every FakeLine: the ports that exist, what was sent, what comes back.
struct FakeWire {
    std::set<std::string> ports = {"COM1"};
    std::optional<LineSpeed> openedAt; // the speed of the latest open
    int opens = 0;
    std::vector<Bytes> sent;   // every frame written, in order
    std::deque<Bytes> answers; // each written frame is answered by the next of these, if any
    Bytes input;               // what waits to be read
    bool writeFails = false;
    bool gone = false;      // the adapter has been pulled
    std::string intruder;   // another program that has had the device since the last look
    std::string openedName; // the port opened last
};

inline FakeWire& Wire() {
    static FakeWire wire;
    return wire;
}

class FakeLine : public SerialLine {
  public:
    void Close() override { Wire().input.clear(); }
    bool CloseIfGone() override { return Wire().gone; }
    int Queued() override { return static_cast<int>(std::min(Wire().input.size(), kInputLimit)); }
    int Read(std::uint8_t* buffer, int maximum) override {
        Bytes& input = Wire().input;
        const auto n = std::min(input.size(), static_cast<std::size_t>(std::max(maximum, 0)));
        std::copy_n(input.begin(), n, buffer);
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }
    void DiscardInput() override { Wire().input.clear(); }
    std::string Intruder() override { return std::exchange(Wire().intruder, {}); }
    // Tests run side by side in processes of their own, and must not take each other's records.
    std::string Identity() const override {
        static const std::string process = std::to_string(std::random_device()());
        return "fake-" + process + " " + Wire().openedName;
    }
    bool Write(const std::uint8_t* frame, int length) override {
        FakeWire& wire = Wire();
        if (wire.writeFails || wire.gone)
            return false;
        wire.sent.emplace_back(frame, frame + length);
        if (!wire.answers.empty()) {
            wire.input.insert(wire.input.end(), wire.answers.front().begin(), wire.answers.front().end());
            wire.answers.pop_front();
        }
        return true;
    }
};

inline constexpr char kNoSuchPort[] = "(no such port)";

inline std::unique_ptr<SerialLine> OpenFakeLine(const std::string& portName, LineSpeed speed,
                                                std::string& reason) {
    FakeWire& wire = Wire();
    if (!wire.ports.contains(portName) || wire.gone) {
        reason = kNoSuchPort;
        return nullptr;
    }
    wire.openedAt = speed;
    wire.openedName = portName;
    ++wire.opens;
    return std::make_unique<FakeLine>();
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
