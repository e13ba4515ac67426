#include "reader/output_format.h"

#include "language/translation.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"
#include "protocol/query_kind.h"
#include "protocol/unit_names.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace hq5n::reader {

using namespace hq5n::protocol;

namespace {

// Every piece is appended to the line in place: a poll formats a reading every few milliseconds.
template <typename T> void AppendDecimal(std::string& out, T value) {
    std::array<char, 64> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// A float as the shortest decimal that reads back as the same float: the value the transmitter
// sent, neither rounded to six places nor padded with digits it never had. In plain notation, as a
// log's reader and a spreadsheet expect: 1000000 and 0.0001, never 1e+06 and 1e-04.
void Append(std::string& out, float value) {
    std::array<char, 64> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    out.append(digits.data(), result.ptr);
}

void Append(std::string& out, Thousandths value) {
    const std::uint32_t fraction = value.count % 1000;
    AppendDecimal(out, value.count / 1000);
    out += '.';
    out += static_cast<char>('0' + fraction / 100);
    out += static_cast<char>('0' + fraction / 10 % 10);
    out += static_cast<char>('0' + fraction % 10);
}

void Append(std::string& out, Count value) { AppendDecimal(out, value.count); }

bool Known(UnitCode unit) { return unit.code < g_UnitNames.size(); }

// An unknown code keeps its number, so that a log still says what the transmitter sent.
void Append(std::string& out, UnitCode value) {
    out += UnitName(value.code);
    if (!Known(value)) {
        out += " (";
        AppendDecimal(out, unsigned{value.code});
        out += ')';
    }
}

void AppendValue(std::string& out, const Value& value) {
    std::visit([&out](const auto& v) { Append(out, v); }, value);
}

std::string ValueText(const Value& value) {
    std::string text;
    AppendValue(text, value);
    return text;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
            out += escape.data();
        } else {
            out += c;
        }
    }
    out += '"';
}

// The unit by its name, or an unknown one by its code; a float in its shortest form, exponent
// and all, which every JSON reader takes.
void AppendJsonValue(std::string& out, const Value& value) {
    if (const auto* unit = std::get_if<UnitCode>(&value)) {
        if (Known(*unit))
            AppendJsonString(out, UnitName(unit->code));
        else
            AppendDecimal(out, unsigned{unit->code});
        return;
    }
    const float* real = std::get_if<float>(&value);
    // A value the transmitter sent as not-a-number or infinite has no JSON number.
    if (real && !std::isfinite(*real))
        out += "null";
    else if (real)
        AppendDecimal(out, *real);
    else
        AppendValue(out, value);
}

// The unit a quantity is shown in: its own, or for the flows the transmitter's flow unit when the
// same reading brought it; empty when none is known.
std::string UnitOf(const Quantity& quantity, const std::string& flowUnit) {
    if (IsFlow(quantity.kind))
        return flowUnit;
    return std::string(Facts(quantity.kind).unit);
}

std::string Text(const Reading& reading, bool headed, const std::string& knownFlowUnit) {
    if (!reading.Succeeded())
        return {}; // said on standard error
    std::string out;
    if (headed)
        out += "# " +
               language::Tr("{1} station {2} {3}", {ReadingTime(reading), std::to_string(reading.station),
                                                    QueryName(reading.kind)}) +
               '\n';
    // The flows carry the unit the transmitter reports, from this reading or the run's last.
    const std::string own = FlowUnit(reading);
    const std::string flowUnit = own.empty() ? knownFlowUnit : own;
    for (const Quantity& value : reading.reply.Quantities()) {
        const std::string unit = UnitOf(value, flowUnit);
        out += std::string(QueryName(value.kind)) + " (" + language::Tr(Facts(value.kind).label) +
               "): " + ValueText(value.value);
        if (!unit.empty())
            out += ' ' + unit;
        else if (IsFlow(value.kind))
            out += ' ' + language::Tr("(unit not read: add the KIND unit)");
        out += '\n';
    }
    // Station 0 is answered by whichever station is there: this is how its number is found.
    if (reading.answeredBy && *reading.answeredBy != reading.station)
        out += language::Tr("answered by station {1}", {std::to_string(*reading.answeredBy)}) + '\n';
    return out;
}

void AppendJsonValues(std::string& out, std::span<const Quantity> values) {
    out += '{';
    for (const Quantity& quantity : values) {
        if (out.back() != '{')
            out += ',';
        AppendJsonString(out, QueryName(quantity.kind));
        out += ':';
        AppendJsonValue(out, quantity.value);
    }
    out += '}';
}

std::string Json(const Reading& reading) {
    std::string out;
    out.reserve(320);
    out += "{\"time\":";
    AppendJsonString(out, ReadingTime(reading));
    out += ",\"station\":";
    AppendDecimal(out, unsigned{reading.station});
    out += ",\"kind\":";
    AppendJsonString(out, QueryName(reading.kind));
    if (reading.answeredBy) {
        out += ",\"answered_by\":";
        AppendDecimal(out, unsigned{*reading.answeredBy});
    }
    if (reading.responseTime)
        out += ",\"response_ms\":" + Milliseconds(*reading.responseTime);
    if (reading.Succeeded()) {
        out += ",\"values\":";
        AppendJsonValues(out, reading.reply.Quantities());
    } else {
        out += ",\"error_kind\":";
        AppendJsonString(out, Words(reading.error).name);
        if (reading.error == ReadingError::Exception) {
            out += ",\"exception_code\":";
            AppendDecimal(out, unsigned{reading.reply.exceptionCode});
        }
        out += ",\"error\":";
        AppendJsonString(out, reading.errorText);
        // What each device said, where its answer was whole: neither is the station's value.
        if (!reading.answers.empty()) {
            out += ",\"answers\":[";
            for (const QuantitySet& answer : reading.answers) {
                if (out.back() != '[')
                    out += ',';
                AppendJsonValues(out, answer.View());
            }
            out += ']';
        }
    }
    out += "}\n";
    return out;
}

std::string CsvField(std::string_view field) {
    if (field.find_first_of(",\"\n") == std::string_view::npos)
        return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Csv(const Reading& reading) {
    std::array<std::string, QK_ALL> values;
    for (const Quantity& quantity : reading.reply.Quantities()) {
        const auto* unit = std::get_if<UnitCode>(&quantity.value);
        values[static_cast<std::size_t>(quantity.kind)] =
            unit && !Known(*unit) ? std::to_string(unit->code) : ValueText(quantity.value);
    }
    std::string out = ReadingTime(reading) + ',' + std::to_string(reading.station) + ',' +
                      std::string(QueryName(reading.kind));
    for (const std::string& value : values)
        out += ',' + CsvField(value);
    out += ',' + std::string(Words(reading.error).name) + ',';
    if (reading.error == ReadingError::Exception)
        AppendDecimal(out, unsigned{reading.reply.exceptionCode});
    out += ',' + CsvField(reading.errorText) + ',';
    if (reading.answeredBy)
        AppendDecimal(out, unsigned{*reading.answeredBy});
    out += ',';
    if (reading.responseTime)
        out += Milliseconds(*reading.responseTime);
    return out + '\n';
}

} // namespace

std::string ReadingTime(const Reading& reading) { return UtcTimestamp(reading.time); }

std::string JsonValue(const Value& value) {
    std::string out;
    AppendJsonValue(out, value);
    return out;
}

std::string Milliseconds(std::chrono::microseconds time) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", static_cast<double>(time.count()) / 1000.0);
    return text.data();
}

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

std::string QuantityJson(const Reading& reading, const Quantity& quantity) {
    std::string out = "{\"time\":";
    AppendJsonString(out, ReadingTime(reading));
    out += ",\"station\":";
    AppendDecimal(out, unsigned{reading.station});
    out += ",\"value\":";
    AppendJsonValue(out, quantity.value);
    if (const std::string unit = UnitOf(quantity, FlowUnit(reading)); !unit.empty()) {
        out += ",\"unit\":";
        AppendJsonString(out, unit);
    }
    return out + '}';
}

std::string OutputHeader(OutputFormat format) {
    if (format != OutputFormat::Csv)
        return {};
    std::string columns = "time,station,kind";
    for (const QueryKind kind : kSingleValueKinds)
        columns += ',' + std::string(QueryName(kind));
    return columns + ",error_kind,exception_code,error,answered_by,response_ms\n";
}

std::string FlowUnit(const Reading& reading) {
    for (const Quantity& quantity : reading.reply.Quantities())
        if (std::holds_alternative<UnitCode>(quantity.value))
            return ValueText(quantity.value);
    return {};
}

std::string FormatReading(OutputFormat format, const Reading& reading, bool headed,
                          const std::string& flowUnit) {
    switch (format) {
    case OutputFormat::Text:
        return Text(reading, headed, flowUnit);
    case OutputFormat::Json:
        return Json(reading);
    case OutputFormat::Csv:
        return Csv(reading);
    }
    return {};
}

} // namespace hq5n::reader
