#pragma once

#include "protocol/query_kind.h"

#include <array>
#include <cstddef>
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

// What there is to know about each kind, besides its request (kRequestCatalogue): one row per
// kind, in kind order, from which the window, the reader and the plant's messages all take it.
struct QuantityFacts {
    QueryKind kind;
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
    // kind            name            label         unit   flow   button           encoding                    english             device class   state class
    {QK_INSTANT_FLOW, "instant-flow", "瞬时流量",   "",    true,  "瞬时流量",     Encoding::Real,              "Instant flow",     "",            "measurement"},
    {QK_WORKING_FLOW, "working-flow", "工况流量",   "",    true,  "工况流量",     Encoding::Real,              "Working flow",     "",            "measurement"},
    {QK_TOTAL_LOW,    "total-low",    "累计量低位", "",    false, "累计量低位",   Encoding::CountThousandths,  "Total, low part",  "",            "total_increasing"},
    {QK_TOTAL_HIGH,   "total-high",   "累计量高位", "",    false, "累计量高位",   Encoding::Count,             "Total, high part", "",            "total_increasing"},
    {QK_TEMPERATURE,  "temperature",  "温度",       "°C",  false, "温度(摄氏度)", Encoding::Real,              "Temperature",      "temperature", "measurement"},
    {QK_PRESSURE,     "pressure",     "压力",       "kPa", false, "压力(kPa)",    Encoding::Real,              "Pressure",         "pressure",    "measurement"},
    {QK_FREQUENCY,    "frequency",    "频率",       "Hz",  false, "频率(Hz)",     Encoding::Real,              "Frequency",        "frequency",   "measurement"},
    {QK_CURRENT,      "current",      "电流",       "mA",  false, "电流(mA)",     Encoding::Real,              "Current",          "current",     "measurement"},
    {QK_UNIT,         "unit",         "单位",       "",    false, "单位",         Encoding::UnitCode,          "Unit",             "",            ""},
    {QK_ALL,          "all",          "所有信息",   "",    false, "所有信息",     Encoding::Block,             "All values",       "",            ""},
}};
// clang-format on

constexpr bool InKindOrder() {
    for (std::size_t kind = 0; kind < kQuantities.size(); ++kind)
        if (kQuantities[kind].kind != static_cast<QueryKind>(kind))
            return false;
    return true;
}
static_assert(InKindOrder(), "kQuantities is indexed by kind");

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
