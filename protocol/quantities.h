#pragma once

#include "protocol/query_kind.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hq5n::protocol {

// How each quantity is laid out in the transmitter's value block.
enum class Encoding {
    Real,             // IEEE-754 single precision, most significant byte first
    CountThousandths, // unsigned 32-bit count, most significant byte first, shown divided by 1000
    Count,            // unsigned 32-bit count, most significant byte first
    UnitCode,         // high byte of the unit register
    Block,            // the all-values block: every quantity above at its start address
};

// What there is to know about each kind: one row per kind, in kind order, from which its request
// (kRequestCatalogue), the window, the reader, the simulator and the plant's messages all take it.
struct QuantityFacts {
    QueryKind kind;
    // Where the transmitter keeps it. Its addresses count bytes of its value block, so the start is
    // also where the quantity sits inside the all-values reply.
    std::uint16_t start;
    std::uint16_t registers;
    std::string_view name;   // for command lines and machine-readable output
    std::string_view label;  // as people read it
    std::string_view unit;   // its own unit; empty where it has none or `inFlowUnit`
    bool inFlowUnit;         // in the transmitter's flow unit, which it reports apart (QK_UNIT)
    std::string_view button; // the window's button that asks for it
    Encoding encoding;
    std::string_view english; // the label for whoever reads no Chinese (Home Assistant's names)
    // How Home Assistant classes it: its device class (empty where none fits; a flow's follows
    // its unit) and its state class (empty: not a number, as the unit, whose code the
    // transmitter may add to would read as its number).
    std::string_view deviceClass;
    std::string_view stateClass;
};

// clang-format off
inline constexpr std::array<QuantityFacts, QK_COUNT> kQuantities = {{
    // kind          start regs  name            label         unit   flow   button           encoding                    english             device class   state class
    {QK_INSTANT_FLOW, 0x00, 2,   "instant-flow", "瞬时流量",   "",    true,  "瞬时流量",     Encoding::Real,              "Instant flow",     "",            "measurement"},
    {QK_WORKING_FLOW, 0x04, 2,   "working-flow", "工况流量",   "",    true,  "工况流量",     Encoding::Real,              "Working flow",     "",            "measurement"},
    {QK_TOTAL_LOW,    0x08, 2,   "total-low",    "累计量低位", "",    false, "累计量低位",   Encoding::CountThousandths,  "Total, low part",  "",            "total_increasing"},
    {QK_TOTAL_HIGH,   0x0C, 2,   "total-high",   "累计量高位", "",    false, "累计量高位",   Encoding::Count,             "Total, high part", "",            "total_increasing"},
    {QK_TEMPERATURE,  0x10, 2,   "temperature",  "温度",       "°C",  false, "温度(摄氏度)", Encoding::Real,              "Temperature",      "temperature", "measurement"},
    {QK_PRESSURE,     0x14, 2,   "pressure",     "压力",       "kPa", false, "压力(kPa)",    Encoding::Real,              "Pressure",         "pressure",    "measurement"},
    {QK_FREQUENCY,    0x18, 2,   "frequency",    "频率",       "Hz",  false, "频率(Hz)",     Encoding::Real,              "Frequency",        "frequency",   "measurement"},
    {QK_CURRENT,      0x1C, 2,   "current",      "电流",       "mA",  false, "电流(mA)",     Encoding::Real,              "Current",          "current",     "measurement"},
    {QK_UNIT,         0x20, 1,   "unit",         "单位",       "",    false, "单位",         Encoding::UnitCode,          "Unit",             "",            ""},
    {QK_ALL,          0x00, 17,  "all",          "所有信息",   "",    false, "所有信息",     Encoding::Block,             "All values",       "",            ""},
}};
// clang-format on

constexpr bool InKindOrder() {
    for (std::size_t kind = 0; kind < kQuantities.size(); ++kind)
        if (kQuantities[kind].kind != static_cast<QueryKind>(kind))
            return false;
    return true;
}
static_assert(InKindOrder(), "kQuantities is indexed by kind");

constexpr bool IsSingleValue(const QuantityFacts& facts) { return facts.encoding != Encoding::Block; }

// Every kind that reads one quantity, in kind order: the order of the all-values reply.
inline constexpr auto kSingleValueKinds = [] {
    std::array<QueryKind, std::ranges::count_if(kQuantities, IsSingleValue)> kinds{};
    std::size_t next = 0;
    for (const QuantityFacts& facts : kQuantities)
        if (IsSingleValue(facts))
            kinds[next++] = facts.kind;
    return kinds;
}();

constexpr const QuantityFacts& Facts(QueryKind kind) { return kQuantities[static_cast<std::size_t>(kind)]; }
constexpr std::string_view QueryName(QueryKind kind) { return Facts(kind).name; }
constexpr bool IsFlow(QueryKind kind) { return Facts(kind).inFlowUnit; }

inline std::optional<QueryKind> QueryKindNamed(std::string_view name) {
    for (const QuantityFacts& facts : kQuantities)
        if (facts.name == name)
            return facts.kind;
    return std::nullopt;
}

} // namespace hq5n::protocol
