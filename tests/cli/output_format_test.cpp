/*
 * Pins the exact text FormatReading returns for one reading, newline included, where copying the
 * input unchanged would break the CSV or JSON.
 */
#include "cli/output_format.h"
#include "protocol/query_kind.h"

#include <gtest/gtest.h>

namespace {

Reading Failed(const char* error) {
    return {QDateTime(QDate(2026, 12, 22), QTime(8, 30), Qt::UTC), QK_UNIT, {}, QString::fromUtf8(error)};
}

TEST(OutputFormat, CsvQuotesFieldsThatNeedIt) {
    // Each inner quote is doubled, so a,b "c" becomes "a,b ""c"""; empty value columns keep the
    // error in its own column.
    EXPECT_EQ(FormatReading(OutputFormat::Csv, Failed("a,b \"c\""), false).toStdString(),
              "2026-12-22T08:30:00.000Z,unit,,,,,,,,,,\"a,b \"\"c\"\"\"\n");
}

TEST(OutputFormat, JsonHasNoNumberForANonFiniteValue) {
    Reading reading{
        QDateTime(QDate(2026, 12, 22), QTime(8, 30), Qt::UTC), QK_TEMPERATURE, {{QK_TEMPERATURE, "nan"}}, {}};
    // The key stays, with null as its value, because a bare nan is not valid JSON.
    EXPECT_EQ(FormatReading(OutputFormat::Json, reading, false).toStdString(),
              "{\"kind\":\"temperature\",\"time\":\"2026-12-22T08:30:00.000Z\",\"values\":{\"temperature\":"
              "null}}\n");
}

} // namespace
