#include "cli/output_format.h"

#include "protocol/query_kind.h"
#include "link/notices.h"
#include "protocol/query_names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <array>

namespace {

struct Quantity {
    const char* label; // as on the window's button
    const char* unit;  // nullptr where the transmitter's flow unit applies, or none is known
};

// By single-value kind.
constexpr std::array<Quantity, QK_ALL> kQuantities = {{
    {"瞬时流量", nullptr},
    {"工况流量", nullptr},
    {"累计量低位", nullptr},
    {"累计量高位", nullptr},
    {"温度", "°C"},
    {"压力", "kPa"},
    {"频率", "Hz"},
    {"电流", "mA"},
    {"单位", nullptr},
}};

QString Name(int kind) { return Utf8Text(kQueryNames[static_cast<std::size_t>(kind)]); }

QString Time(const Reading& reading) { return reading.time.toString(Qt::ISODateWithMs); }

QString Text(const Reading& reading, bool polling) {
    if (!reading.Succeeded())
        return {}; // said on standard error
    QString out;
    if (polling)
        out += QStringLiteral("# %1 %2\n").arg(Time(reading), Name(reading.kind));
    // The flows carry the unit the transmitter reports, when the same reading brought it.
    QString flowUnit;
    for (const auto& [kind, text] : reading.values)
        if (kind == QK_UNIT)
            flowUnit = QString::fromStdString(text);
    for (const auto& [kind, text] : reading.values) {
        const Quantity& quantity = kQuantities[static_cast<std::size_t>(kind)];
        QString unit = quantity.unit ? QString::fromUtf8(quantity.unit) : QString();
        if ((kind == QK_INSTANT_FLOW || kind == QK_WORKING_FLOW) && !flowUnit.isEmpty())
            unit = flowUnit;
        out += QStringLiteral("%1 (%2): %3%4\n")
                   .arg(Name(kind), QString::fromUtf8(quantity.label), QString::fromStdString(text),
                        unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    }
    return out;
}

QString Json(const Reading& reading) {
    QJsonObject object{{QStringLiteral("time"), Time(reading)}, {QStringLiteral("kind"), Name(reading.kind)}};
    if (reading.Succeeded()) {
        QJsonObject values;
        for (const auto& [kind, text] : reading.values) {
            bool number = false;
            const double value = QString::fromStdString(text).toDouble(&number);
            // The unit is a name; a value the transmitter sent as not-a-number has no JSON number.
            values[Name(kind)] = kind == QK_UNIT ? QJsonValue(QString::fromStdString(text))
                                 : number        ? QJsonValue(value)
                                                 : QJsonValue(QJsonValue::Null);
        }
        object[QStringLiteral("values")] = values;
    } else {
        object[QStringLiteral("error")] = reading.error;
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString CsvField(const QString& field) {
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Csv(const Reading& reading) {
    QStringList fields = {Time(reading), Name(reading.kind)};
    std::array<QString, QK_ALL> values;
    for (const auto& [kind, text] : reading.values)
        values[static_cast<std::size_t>(kind)] = QString::fromStdString(text);
    for (const QString& value : values)
        fields << CsvField(value);
    fields << CsvField(reading.error);
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

} // namespace

QString OutputHeader(OutputFormat format) {
    if (format != OutputFormat::Csv)
        return {};
    QStringList columns = {QStringLiteral("time"), QStringLiteral("kind")};
    for (int kind = 0; kind < QK_ALL; ++kind)
        columns << Name(kind);
    columns << QStringLiteral("error");
    return columns.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString FormatReading(OutputFormat format, const Reading& reading, bool polling) {
    switch (format) {
    case OutputFormat::Text:
        return Text(reading, polling);
    case OutputFormat::Json:
        return Json(reading);
    case OutputFormat::Csv:
        return Csv(reading);
    }
    return {};
}
