#include "sim/slave_reply.h"
#include "protocol/modbus_codes.h"

#include "protocol/crc16.h"

#include <algorithm>

namespace hq5n::sim {

using namespace hq5n::protocol;

namespace {

constexpr int kMaxRegisters = 125; // what fits a 256-byte RTU frame

void AppendCrc(std::vector<std::uint8_t>& frame) {
    frame.resize(frame.size() + 2);
    PlaceCrc(frame);
}

std::vector<std::uint8_t> ExceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
    std::vector<std::uint8_t> reply = {station, static_cast<std::uint8_t>(function | kExceptionBit), code};
    AppendCrc(reply);
    return reply;
}

std::vector<std::uint8_t> Answer(std::span<const std::uint8_t> request, const ValueBlock& block,
                                 std::uint8_t station) {
    const std::uint8_t function = request[1];
    if (function != kReadHoldingRegisters)
        return ExceptionReply(station, function, kIllegalFunction);
    if (request.size() != 8)
        return ExceptionReply(station, function, kIllegalDataValue);
    const int start = request[2] << 8 | request[3];
    const int count = request[4] << 8 | request[5];
    if (count < 1 || count > kMaxRegisters)
        return ExceptionReply(station, function, kIllegalDataValue);
    if (start + 2 * count > static_cast<int>(block.size()))
        return ExceptionReply(station, function, kIllegalDataAddress);

    std::vector<std::uint8_t> reply = {station, function, static_cast<std::uint8_t>(2 * count)};
    reply.insert(reply.end(), block.begin() + start, block.begin() + start + 2 * count);
    AppendCrc(reply);
    return reply;
}

// Noise that still differs from one reply to the next, without a random source to seed.
void Scramble(std::vector<std::uint8_t>& reply) {
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(reply.size());
    for (std::uint8_t& byte : reply) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state ^ byte);
    }
}

} // namespace

std::optional<std::uint8_t> AnsweringStation(std::span<const std::uint8_t> request,
                                             const SlaveSettings& settings) {
    if (request.size() < 4 || !CrcMatches(request, request.size() - 2) || settings.stations.empty())
        return std::nullopt;
    if (request[0] == 0)
        return settings.answerAddressZero ? std::optional(settings.stations.front()) : std::nullopt;
    if (std::find(settings.stations.begin(), settings.stations.end(), request[0]) == settings.stations.end())
        return std::nullopt;
    return request[0];
}

std::vector<std::uint8_t> SlaveReply(std::span<const std::uint8_t> request, const ValueBlock& block,
                                     const SlaveSettings& settings) {
    const std::optional<std::uint8_t> answering = AnsweringStation(request, settings);
    if (!answering || settings.FaultOf(*answering) == Fault::Silent)
        return {};
    const std::uint8_t station = *answering;
    const Fault fault = settings.FaultOf(station);
    if (fault == Fault::Exception)
        return ExceptionReply(station, request[1], settings.exceptionCode);

    std::vector<std::uint8_t> reply = Answer(request, block, station);
    switch (fault) {
    case Fault::Truncated:
        reply.resize(reply.size() / 2);
        break;
    case Fault::BadCrc:
        reply.back() ^= 0xFF;
        break;
    case Fault::Garbage:
        Scramble(reply);
        break;
    default:
        break;
    }
    return reply;
}

} // namespace hq5n::sim
