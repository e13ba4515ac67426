/*
 * Turns one reading into a piece of output: labelled lines for people, a JSON object per line, or
 * a CSV row. FormatReading picks among Text, Json and Csv, which share the Number overloads for
 * the digits and Name for the kinds, so a value reads the same in all three. OutputHeader belongs
 * with Csv: its columns and the fields of a row must stay in the same order. Apart from the table
 * of names, built once, nothing is kept between calls.
 */
#include "cli/output_format.h"

#include "link/utf8_text.h"
#include "protocol/frame_trace.h"
#include "protocol/query_kind.h"
#include "protocol/query_names.h"
#include "protocol/unit_names.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

// The table of these below is indexed by the kind's number, so its rows must follow the order of
// the QK_ constants.
struct Label {
    const char* label; // as on the window's button
    const char* unit;  // nullptr where the transmitter's flow unit applies, or none is known
};

// By single-value kind.
constexpr std::array<Label, QK_ALL> kLabels = {{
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

struct ErrorKind {
    ReadingError error;
    const char* name;
};

// These names end up in the JSON and CSV output, where scripts may compare them, so changing one
// changes the format. An error without a row here, success included, gets an empty name.
constexpr ErrorKind kErrorKinds[] = {
    {ReadingError::NoResponse, "no-response"}, {ReadingError::Incomplete, "incomplete"},
    {ReadingError::BadCrc, "bad-crc"},         {ReadingError::Exception, "exception"},
    {ReadingError::PortClosed, "port-closed"}, {ReadingError::PortFailed, "port-failed"},
};

// The names are converted on the first call and kept for later ones. The kind is used as an index
// unchecked and must lie from 0 to QK_COUNT - 1.
QString Name(int kind) {
    static const std::array<QString, QK_COUNT> names = [] {
        std::array<QString, QK_COUNT> made;
        for (int k = 0; k < QK_COUNT; ++k)
            made[static_cast<std::size_t>(k)] = Utf8Text(kQueryNames[static_cast<std::size_t>(k)]);
        return made;
    }();
    return names[static_cast<std::size_t>(kind)];
}

// A float as the shortest decimal that reads back as the same float: the value the transmitter
// sent, neither rounded to six places nor padded with digits it never had.
QString Number(float value) {
    // to_chars given no precision writes the shortest form, so 0.1f becomes 0.1 and not
    // 0.100000001. It adds no closing zero, which is why the length is taken from result.ptr; 64
    // characters are ample for a float.
    std::array<char, 64> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return QString::fromLatin1(digits.data(), result.ptr - digits.data());
}

// The remainder is padded to three digits: 12045 becomes 12.045, where unpadded it would read
// 12.45.
QString Number(Thousandths value) {
    return QStringLiteral("%1.%2").arg(value.count / 1000).arg(value.count % 1000, 3, 10, QLatin1Char('0'));
}

QString Number(Count value) { return QString::number(value.count); }

QString Number(UnitCode value) { return Utf8Text(UnitName(value.code)); }

// The overload of Number is chosen by the type the value holds, so a new type in Value needs an
// overload of its own.
QString ValueText(const Value& value) {
    return std::visit([](const auto& v) { return Number(v); }, value);
}

// Only a float can hold something JSON has no number for, and a unit is a name; the remaining
// types are written as plain digits.
bool IsJsonNumber(const Value& value) {
    if (const float* real = std::get_if<float>(&value))
        return std::isfinite(*real);
    return !std::holds_alternative<UnitCode>(value);
}

QString JsonString(const QString& text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20;
    });
    if (plain)
        return QLatin1Char('"') + text + QLatin1Char('"');
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString JsonValue(const Value& value) {
    if (std::holds_alternative<UnitCode>(value))
        return JsonString(ValueText(value));
    // A value the transmitter sent as not-a-number or infinite has no JSON number.
    return IsJsonNumber(value) ? ValueText(value) : QStringLiteral("null");
}

// The unit's name if this reply holds one, else an empty text. Nothing is remembered from earlier
// readings.
QString FlowUnit(const Reading& reading) {
    for (const Quantity& quantity : reading.reply.Quantities())
        if (const auto* unit = std::get_if<UnitCode>(&quantity.value))
            return Number(*unit);
    return {};
}

QString Text(const Reading& reading, bool polling) {
    if (!reading.Succeeded())
        return {}; // said on standard error
    QString out;
    if (polling)
        out += QStringLiteral("# %1 %2\n").arg(ReadingTime(reading), Name(reading.kind));
    // The flows carry the unit the transmitter reports, when the same reading brought it.
    const QString flowUnit = FlowUnit(reading);
    for (const Quantity& value : reading.reply.Quantities()) {
        const Label& label = kLabels[static_cast<std::size_t>(value.kind)];
        QString unit = label.unit ? QString::fromUtf8(label.unit) : QString();
        // Only the two flows take the reported unit. The totals have none in the table either, so
        // they are printed without.
        if ((value.kind == QK_INSTANT_FLOW || value.kind == QK_WORKING_FLOW) && !flowUnit.isEmpty())
            unit = flowUnit;
        // One arg call with all the texts fills the places in a single pass, so a percent sign
        // inside a text is not taken for a place to fill.
        out += QStringLiteral("%1 (%2): %3%4\n")
                   .arg(Name(value.kind), QString::fromUtf8(label.label), ValueText(value.value),
                        unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    }
    return out;
}

// A success carries "values", a failure "error_kind" and "error" instead, so a script can tell
// them apart by the keys. "exception_code" appears only where the transmitter answered with an
// exception.
QString Json(const Reading& reading) {
    QString out = QStringLiteral("{\"time\":%1,\"kind\":%2")
                      .arg(JsonString(ReadingTime(reading)), JsonString(Name(reading.kind)));
    if (reading.Succeeded()) {
        QStringList values;
        for (const Quantity& quantity : reading.reply.Quantities())
            values << JsonString(Name(quantity.kind)) + QLatin1Char(':') + JsonValue(quantity.value);
        out += QStringLiteral(",\"values\":{%1}").arg(values.join(QLatin1Char(',')));
    } else {
        out += QStringLiteral(",\"error_kind\":%1").arg(JsonString(ErrorKindName(reading.error)));
        if (reading.error == ReadingError::Exception)
            out += QStringLiteral(",\"exception_code\":%1").arg(reading.reply.exceptionCode);
        out += QStringLiteral(",\"error\":%1").arg(JsonString(reading.errorText));
    }
    return out + QStringLiteral("}\n");
}

// A field holding a comma, a quote or a line feed is put in quotes and its own quotes are doubled:
// 5" pipe becomes "5"" pipe".
QString CsvField(const QString& field) {
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Csv(const Reading& reading) {
    QStringList fields = {ReadingTime(reading), Name(reading.kind)};
    std::array<QString, QK_ALL> values;
    // Each value goes to the column of its kind, whatever order the reply has them in. Kinds that
    // were not read leave their column empty, so each row has as many fields as the header. The
    // kind must be below QK_ALL.
    for (const Quantity& quantity : reading.reply.Quantities())
        values[static_cast<std::size_t>(quantity.kind)] = ValueText(quantity.value);
    for (const QString& value : values)
        fields << CsvField(value);
    fields << ErrorKindName(reading.error)
           << (reading.error == ReadingError::Exception ? QString::number(reading.reply.exceptionCode)
                                                        : QString())
           << CsvField(reading.errorText);
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

} // namespace

QString ErrorKindName(ReadingError error) {
    for (const ErrorKind& kind : kErrorKinds)
        if (kind.error == error)
            return QString::fromLatin1(kind.name);
    return {};
}

QString ReadingTime(const Reading& reading) { return QString::fromStdString(UtcTimestamp(reading.time)); }

QString OutputHeader(OutputFormat format) {
    // Only CSV has a header; JSON lines name their own fields.
    if (format != OutputFormat::Csv)
        return {};
    QStringList columns = {QStringLiteral("time"), QStringLiteral("kind")};
    for (int kind = 0; kind < QK_ALL; ++kind)
        columns << Name(kind);
    columns << QStringLiteral("error_kind") << QStringLiteral("exception_code") << QStringLiteral("error");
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
    // Reached only with a value outside the enumeration, as each format returns above.
    return {};
}
