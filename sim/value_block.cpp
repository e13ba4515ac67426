#include "sim/value_block.h"

#include "protocol/quantities.h"
#include "protocol/request_table.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace hq5n::sim {

using namespace hq5n::protocol;

namespace {

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t ToCount(double value) {
    return static_cast<std::uint32_t>(std::clamp(std::llround(value), 0LL, 0xFFFFFFFFLL));
}

} // namespace

ValueBlock EncodeValueBlock(const TransmitterValues& values) {
    ValueBlock block{};
    for (const QueryKind kind : kSingleValueKinds) {
        std::uint8_t* out = block.data() + StartAddress(kind);
        const double value = values[static_cast<std::size_t>(kind)];
        switch (Facts(kind).encoding) {
        case Encoding::Real:
            PutBigEndian32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
            break;
        case Encoding::CountThousandths:
            PutBigEndian32(out, ToCount(value * 1000.0));
            break;
        case Encoding::Count:
            PutBigEndian32(out, ToCount(value));
            break;
        case Encoding::UnitCode:
            out[0] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            out[1] = 0;
            break;
        case Encoding::Block: // not a single-value kind
            break;
        }
    }
    return block;
}

} // namespace hq5n::sim
