// Feeds arbitrary server bytes to the telnet receiver, whole and cut in two at a point the first
// input byte picks: the serial data, the answers owed and what the server said of the remote port
// must not depend on how the bytes arrived, and the data never outgrows the input limit nor the
// bytes it came in.

#include "net/telnet_com_port.h"
#include "protocol/line_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

using namespace hq5n::net;
using namespace hq5n::protocol;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct Outcome {
    LineBytes data;
    std::vector<std::uint8_t> answers;
    std::optional<std::uint32_t> speed;
    bool refused = false;
};

Outcome Receive(std::span<const std::uint8_t> bytes, std::size_t cut) {
    Outcome outcome;
    TelnetReceiver receiver;
    receiver.Take(bytes.first(cut), outcome.data);
    receiver.Take(bytes.subspan(cut), outcome.data);
    outcome.answers = receiver.TakeAnswers();
    outcome.speed = receiver.ConfirmedSpeed();
    outcome.refused = receiver.ComPortRefused();
    Require(receiver.TakeAnswers().empty());
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> bytes(input + 1, size - 1);
    const Outcome whole = Receive(bytes, 0);
    const Outcome cut = Receive(bytes, std::min<std::size_t>(input[0], bytes.size()));
    Require(whole.data.size <= std::min(bytes.size(), kInputLimit));
    Require(std::equal(whole.data.data.begin(), whole.data.data.begin() + whole.data.size,
                       cut.data.data.begin(), cut.data.data.begin() + cut.data.size));
    Require(whole.answers == cut.answers && whole.speed == cut.speed && whole.refused == cut.refused);
    return 0;
}
