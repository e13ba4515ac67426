/*
 * Checks, character by character, what FormatReading returns for a reading as JSON, CSV and text.
 * Each test builds its Reading by hand through At830, Failed or WithValues and compares the whole
 * string, line end included, so a moved column or a lost space fails it. No device or port is
 * involved and the tests share no state, so they can run in any order. The expected CSV rows all
 * have the same seventeen columns, with empty fields for whatever a reading lacks.
 */
#include "protocol/query_kind.h"
#include "reader/output_format.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace hq5n::protocol;
using namespace hq5n::reader;

namespace {

// The base of the other two builders. The time is given in UTC, so the expected 08:30:00.000Z does
// not depend on the machine's time zone. The station is left at its default, which the expected
// strings show as 1.
Reading At830(QueryKind kind) {
    Reading reading;
    reading.time = std::chrono::system_clock::from_time_t(
        QDateTime(QDate(2026, 12, 22), QTime(8, 30), Qt::UTC).toSecsSinceEpoch());
    reading.kind = kind;
    return reading;
}

// A code of 0 means there is none to report: the PortClosed row below leaves that CSV column
// empty, where the exception's 2 is written out.
Reading Failed(ReadingError error, const char* text, std::uint8_t code = 0) {
    Reading reading = At830(QK_UNIT);
    reading.error = error;
    reading.reply.exceptionCode = code;
    reading.errorText = text;
    return reading;
}

Reading WithValues(QueryKind kind, std::initializer_list<Quantity> quantities) {
    Reading reading = At830(kind);
    reading.reply.status = ReplyStatus::Values;
    // The count is both the next free slot and the number filled, so the items stand in the order
    // of the list.
    for (const Quantity& quantity : quantities)
        reading.reply.values.items[reading.reply.values.count++] = quantity;
    return reading;
}

TEST(OutputFormat, ErrorsCarryTheirKindBesideTheText) {
    const Reading exception = Failed(ReadingError::Exception, "目标数据地址错误,请重新执行命令!", 2);
    EXPECT_EQ(
        FormatReading(OutputFormat::Json, exception, false),
        "{\"time\":\"2026-12-22T08:30:00.000Z\",\"station\":1,\"kind\":\"unit\",\"error_kind\":\"exception\","
        "\"exception_code\":2,\"error\":\"目标数据地址错误,请重新执行命令!\"}\n");
    // Nine empty value columns separate the kind from the error kind, and the two empty fields at
    // the end belong to the answering station and the response time. The text is quoted because
    // its comma would otherwise split it into two fields.
    EXPECT_EQ(
        FormatReading(OutputFormat::Csv, exception, false),
        "2026-12-22T08:30:00.000Z,1,unit,,,,,,,,,,exception,2,\"目标数据地址错误,请重新执行命令!\",,\n");
    // Quotes inside a quoted field are doubled, so a "b" becomes "a ""b""".
    EXPECT_EQ(FormatReading(OutputFormat::Csv, Failed(ReadingError::PortClosed, "a \"b\""), false),
              "2026-12-22T08:30:00.000Z,1,unit,,,,,,,,,,port-closed,,\"a \"\"b\"\"\",,\n");
    EXPECT_EQ(FormatReading(OutputFormat::Text, exception, false), "") << "said on standard error";
}

TEST(OutputFormat, ValuesAreTheTransmittersOwnWithoutPadding) {
    // 4294967295 is the largest 32-bit count. A float keeps about seven digits and would spoil
    // 4294967.295, which is why thousandths have a type of their own here.
    const Reading all = WithValues(QK_ALL, {{QK_INSTANT_FLOW, 101.325f},
                                            {QK_TOTAL_LOW, Thousandths{4294967295u}},
                                            {QK_TOTAL_HIGH, Count{42}},
                                            {QK_TEMPERATURE, -10.0f},
                                            {QK_PRESSURE, std::numeric_limits<float>::quiet_NaN()},
                                            {QK_UNIT, UnitCode{7}}});
    // JSON has no NaN, so the pressure becomes null; the text below writes nan.
    EXPECT_EQ(FormatReading(OutputFormat::Json, all, false),
              "{\"time\":\"2026-12-22T08:30:00.000Z\",\"station\":1,\"kind\":\"all\",\"values\":{\"instant-"
              "flow\":101.325,"
              "\"total-low\":4294967.295,\"total-high\":42,\"temperature\":-10,\"pressure\":null,"
              "\"unit\":\"kg/m\"}}\n");
    // The flow's kg/m comes from the unit item of the same reading, though that item stands last.
    // The two totals are written without a unit.
    EXPECT_EQ(FormatReading(OutputFormat::Text, all, false), "instant-flow (瞬时流量): 101.325 kg/m\n"
                                                             "total-low (累计量低位): 4294967.295\n"
                                                             "total-high (累计量高位): 42\n"
                                                             "temperature (温度): -10 °C\n"
                                                             "pressure (压力): nan kPa\n"
                                                             "unit (单位): kg/m\n");
    // Five thousandths must keep their leading zeros: 0.005, not 0.5 or 5.
    EXPECT_EQ(
        FormatReading(OutputFormat::Csv, WithValues(QK_TOTAL_LOW, {{QK_TOTAL_LOW, Thousandths{5}}}), false),
        "2026-12-22T08:30:00.000Z,1,total-low,,,0.005,,,,,,,,,,,\n");
}

// A flow read alone is in the unit the run last read from its station, and says so when it has none.
TEST(OutputFormat, AFlowReadAloneTakesTheRunsUnitOrSaysItHasNone) {
    const Reading flow = WithValues(QK_INSTANT_FLOW, {{QK_INSTANT_FLOW, 12.5f}});
    EXPECT_EQ(FormatReading(OutputFormat::Text, flow, false, "m3/h"), "instant-flow (瞬时流量): 12.5 m3/h\n");
    EXPECT_EQ(FormatReading(OutputFormat::Text, flow, false),
              "instant-flow (瞬时流量): 12.5 (unit not read: add the KIND unit)\n");
    // A temperature's unit is fixed, so it needs neither the run's unit nor the hint.
    const Reading temperature = WithValues(QK_TEMPERATURE, {{QK_TEMPERATURE, -10.0f}});
    EXPECT_EQ(FormatReading(OutputFormat::Text, temperature, false), "temperature (温度): -10 °C\n");
}

// What a log or a spreadsheet reads: plain decimals, and a unit code nobody knows by its number.
TEST(OutputFormat, TextAndCsvWritePlainDecimalsAndKeepAnUnknownUnitsCode) {
    const Reading all = WithValues(QK_ALL, {{QK_INSTANT_FLOW, 1000000.0f},
                                            {QK_WORKING_FLOW, 200000.0f},
                                            {QK_PRESSURE, 0.0001f},
                                            {QK_CURRENT, 3.0e-7f},
                                            {QK_UNIT, UnitCode{17}}});
    EXPECT_EQ(FormatReading(OutputFormat::Text, all, false),
              "instant-flow (瞬时流量): 1000000 未知单位 (17)\n"
              "working-flow (工况流量): 200000 未知单位 (17)\n"
              "pressure (压力): 0.0001 kPa\n"
              "current (电流): 0.0000003 mA\n"
              "unit (单位): 未知单位 (17)\n");
    EXPECT_EQ(FormatReading(OutputFormat::Csv, all, false),
              "2026-12-22T08:30:00.000Z,1,all,1000000,200000,,,,0.0001,,0.0000003,17,,,,,\n");
    // JSON takes the shorter spelling of a number: 1e-04 has five characters where 0.0001 has six.
    // The unknown unit is the bare number 17, where a known one is a string.
    EXPECT_EQ(FormatReading(OutputFormat::Json, all, false),
              "{\"time\":\"2026-12-22T08:30:00.000Z\",\"station\":1,\"kind\":\"all\",\"values\":{\"instant-"
              "flow\":1e+06,"
              "\"working-flow\":2e+05,\"pressure\":1e-04,\"current\":3e-07,\"unit\":17}}\n");
}

// On a bus every reading says whose it is, in every format; as text under a line of its own.
TEST(OutputFormat, EveryFormatNamesTheStation) {
    Reading reading = WithValues(QK_TEMPERATURE, {{QK_TEMPERATURE, 21.5f}});
    reading.station = 247;
    EXPECT_EQ(FormatReading(OutputFormat::Text, reading, true),
              "# 2026-12-22T08:30:00.000Z station 247 temperature\n"
              "temperature (温度): 21.5 °C\n");
    // The flag that gives text its heading line adds nothing to CSV or JSON, which carry the
    // station in each record anyway.
    EXPECT_EQ(FormatReading(OutputFormat::Csv, reading, true),
              "2026-12-22T08:30:00.000Z,247,temperature,,,,,21.5,,,,,,,,,\n");
    EXPECT_EQ(FormatReading(OutputFormat::Json, reading, true),
              "{\"time\":\"2026-12-22T08:30:00.000Z\",\"station\":247,\"kind\":\"temperature\","
              "\"values\":{\"temperature\":21.5}}\n");
    // Who answered, and how fast, where a reply came: station 0 is answered by another.
    reading.station = 0;
    reading.answeredBy = 12;
    // 48650 microseconds are 48.65 ms, written with one decimal as 48.6 in CSV and JSON. The text
    // names only the station that answered.
    reading.responseTime = std::chrono::microseconds(48650);
    EXPECT_EQ(FormatReading(OutputFormat::Text, reading, false),
              "temperature (温度): 21.5 °C\nanswered by station 12\n");
    EXPECT_EQ(FormatReading(OutputFormat::Csv, reading, false),
              "2026-12-22T08:30:00.000Z,0,temperature,,,,,21.5,,,,,,,,12,48.6\n");
    EXPECT_EQ(
        FormatReading(OutputFormat::Json, reading, false),
        "{\"time\":\"2026-12-22T08:30:00.000Z\",\"station\":0,\"kind\":\"temperature\",\"answered_by\":12,"
        "\"response_ms\":48.6,\"values\":{\"temperature\":21.5}}\n");
}

} // namespace
