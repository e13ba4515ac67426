#pragma once

#include "protocol/quantities.h"
#include "protocol/reply_verdict.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <variant>

namespace hq5n::plant {

// Whether a kind is a number a trend can draw and a gauge can hold: the unit is a setting.
constexpr bool Numeric(protocol::QueryKind kind) {
    const protocol::Encoding encoding = protocol::Facts(kind).encoding;
    return encoding == protocol::Encoding::Real || encoding == protocol::Encoding::CountThousandths ||
           encoding == protocol::Encoding::Count;
}

// A value as a number; none for a unit, and for a float the transmitter sent as not-a-number or
// infinite, which no chart or gauge should show as a reading.
inline std::optional<double> Number(const protocol::Value& value) {
    if (const auto* real = std::get_if<float>(&value)) {
        if (!std::isfinite(*real))
            return std::nullopt;
        // The float's shortest decimal, as every other output gives it, not its binary widened:
        // 23.4, never 23.399999618530273.
        std::array<char, 32> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *real);
        double number = 0;
        std::from_chars(digits.data(), written.ptr, number);
        return number;
    }
    if (const auto* thousandths = std::get_if<protocol::Thousandths>(&value))
        return thousandths->count / 1000.0;
    if (const auto* count = std::get_if<protocol::Count>(&value))
        return count->count;
    return std::nullopt;
}

} // namespace hq5n::plant
