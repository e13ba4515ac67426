#pragma once

#include "reader/reading.h"

#include <chrono>
#include <string>
#include <string_view>

namespace hq5n::reader {

enum class OutputFormat { Text, Json, Csv };

// Everything here is UTF-8, built without Qt: a poll formats a reading every few milliseconds for
// weeks.

// The lines that come before the first reading (the CSV header), or nothing.
std::string OutputHeader(OutputFormat format);

// One reading in the chosen format, ending with a newline. As text, a failed reading shows nothing:
// its error goes to standard error alone; `headed`, its values follow a line with its time, station
// and kind, as a poll or a bus of several stations needs them. The flows are shown in the unit the
// reading brought, else in `flowUnit`, the station's as the same run last read it; as text, a flow
// whose unit neither gives says so.
std::string FormatReading(OutputFormat format, const Reading& reading, bool headed,
                          const std::string& flowUnit = {});

// The transmitter's flow unit, if the reading brought it.
std::string FlowUnit(const Reading& reading);

// `text` as a JSON string, quoted and escaped.
std::string JsonString(std::string_view text);

// One quantity of a reading as a JSON object: its time, station, value and, where one is known,
// unit.
std::string QuantityJson(const Reading& reading, const protocol::Quantity& quantity);

// A value as JSON has it: a float in its shortest exact form, a unit by its name.
std::string JsonValue(const protocol::Value& value);

// A response time in milliseconds to a tenth, as a ping gives it.
std::string Milliseconds(std::chrono::microseconds time);

// A reading's time, ISO 8601 in UTC to the millisecond.
std::string ReadingTime(const Reading& reading);

} // namespace hq5n::reader
