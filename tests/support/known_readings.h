#pragma once

// Readings in hq5n-query's JSON lines held against the known values (support/known_values.h): a
// value that is not its kind's known one is wrong, whatever else it is.

#include "protocol/query_kind.h"
#include "sim/moving_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

// The JSON text of each known value, as hq5n-query writes it.
inline const QJsonObject kKnownJson = QJsonDocument::fromJson(R"({"instant-flow":12.5,"working-flow":13.5,
    "total-low":123.456,"total-high":42,"temperature":-10,"pressure":101.325,"frequency":200,
    "current":20,"unit":"kg/m"})")
                                          .object();

struct Tally {
    int values = 0; // readings with values
    int errors = 0;
    int wrong = 0; // values that are not the kind's own
};

inline Tally Count(const QStringList& jsonLines) {
    Tally tally;
    for (const QString& line : jsonLines) {
        const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
        if (reading.contains("error")) {
            ++tally.errors;
            continue;
        }
        ++tally.values;
        const QJsonObject values = reading["values"].toObject();
        for (auto value = values.begin(); value != values.end(); ++value)
            if (value.value() != kKnownJson[value.key()]) {
                ++tally.wrong;
                ADD_FAILURE() << "wrong value: " << line.toStdString();
            }
    }
    return tally;
}

// Another device's values, none of them the known ones: shown for station 1, any would be wrong.
inline hq5n::sim::FixedValues OtherValues() {
    const double values[hq5n::protocol::QK_ALL] = {31.5, 32.5, 999.5, 7, 55, 250.5, 400, 4, 3};
    hq5n::sim::FixedValues fixed;
    for (std::size_t k = 0; k < fixed.size(); ++k)
        fixed[k] = values[k];
    return fixed;
}
