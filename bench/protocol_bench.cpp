// Targets, in a release build: CRC16 over a whole reply and BuildRequest well under 1 µs, decoding an
// all-values reply under 10 µs; nothing an operator could notice beside the 40 ms that reply takes on
// the wire at 9600 bit/s.

#include "dialog/build_request.h"
#include "dialog/decode_reply.h"
#include "dialog/window_state.h"
#include "protocol/crc16.h"
#include "protocol/query_kind.h"

#include <benchmark/benchmark.h>

#include <array>

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

// An all-values reply with its CRC, as the simulated transmitter sends it.
constexpr std::array<std::uint8_t, 39> kAllValuesReply = {
    0x01, 0x03, 0x22, 0x41, 0x48, 0x00, 0x00, 0x41, 0x58, 0x00, 0x00, 0x00, 0x01,
    0xE2, 0x40, 0x00, 0x00, 0x00, 0x2A, 0xC1, 0x20, 0x00, 0x00, 0x42, 0xCA, 0xA6,
    0x66, 0x43, 0x48, 0x00, 0x00, 0x41, 0xA0, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};

std::array<std::uint8_t, 39> CompletedReply() {
    auto reply = kAllValuesReply;
    const std::uint16_t crc = CRC16(reply.data(), 37);
    reply[37] = static_cast<std::uint8_t>(crc >> 8);
    reply[38] = static_cast<std::uint8_t>(crc & 0xFF);
    return reply;
}

void BM_CRC16AllValuesReply(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC16(kAllValuesReply.data(), 37));
}
BENCHMARK(BM_CRC16AllValuesReply);

void BM_BuildRequest(benchmark::State& state) {
    g_nQueryKind = QK_ALL;
    for (auto _ : state) {
        ++g_nStation;
        benchmark::DoNotOptimize(BuildRequest());
    }
}
BENCHMARK(BM_BuildRequest);

void BM_DecodeAllValuesReply(benchmark::State& state) {
    const auto reply = CompletedReply();
    for (auto _ : state) {
        const ReplyOutcome outcome = DecodeReply(QK_ALL, reply.data(), static_cast<int>(reply.size()));
        if (!outcome.IsDataReply())
            state.SkipWithError("the reply did not decode");
        benchmark::DoNotOptimize(g_strUnit);
    }
}
BENCHMARK(BM_DecodeAllValuesReply);

} // namespace
