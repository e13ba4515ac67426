#include "cli/query_options.h"

#include "protocol/query_names.h"
#include "protocol/station_number.h"
#include "qt/link/utf8_text.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

std::optional<int> NumberIn(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

QString KindList() {
    QStringList names;
    for (std::string_view name : kQueryNames)
        names << Utf8Text(name);
    return names.join(QStringLiteral(", "));
}

} // namespace

std::variant<QueryOptions, UsageError, HelpRequest> ParseQueryOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads values out of an HQ5N flow transmitter over Modbus RTU.\nKIND is one of: ") +
        KindList() + QStringLiteral("."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Serial port: COMn, a path, or a name under /dev/ (default COM1)."),
        QStringLiteral("P"), QStringLiteral("COM1"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Line speed, 4800 or 9600 (default 9600)."),
                                  QStringLiteral("B"), QStringLiteral("9600"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     QStringLiteral("Station, 0 to 255 (default 1)."), QStringLiteral("N"),
                                     QStringLiteral("1"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Longest wait for a reply in ms (default 2000)."),
                                     QStringLiteral("MS"), QStringLiteral("2000"));
    const QCommandLineOption horizon(
        QStringLiteral("horizon"),
        QStringLiteral("How long after a request its reply may still come, in ms (default 10000, "
                       "or the timeout if longer): until then a reply of its shape is never taken "
                       "for a later request's."),
        QStringLiteral("MS"));
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("Poll every MS milliseconds until --count rounds or Ctrl-C."), QStringLiteral("MS"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Number of rounds of readings."),
                                   QStringLiteral("N"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("text (default), json or csv."),
                                    QStringLiteral("F"), QStringLiteral("text"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Read from a built-in simulated transmitter."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Show every frame sent (>) and received (<), and the bytes thrown away, in hex "
                       "on standard error."));
    parser.addOptions({help, port, baud, station, timeout, horizon, interval, count, format, demo, trace});
    parser.addPositionalArgument(QStringLiteral("KIND"),
                                 QStringLiteral("What to read; several may be given."),
                                 QStringLiteral("KIND..."));

    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    if (parser.isSet(help))
        return HelpRequest{parser.helpText()};

    QueryOptions options;
    options.port = parser.value(port).toStdString();
    options.demo = parser.isSet(demo);
    options.trace = parser.isSet(trace);

    if (parser.value(baud) == QStringLiteral("4800"))
        options.speed = LineSpeed::Bps4800;
    else if (parser.value(baud) != QStringLiteral("9600"))
        return UsageError{QStringLiteral("--baud must be 4800 or 9600, not '%1'").arg(parser.value(baud))};

    const std::optional<int> stationNumber = ParseStation(parser.value(station).toStdString());
    if (!stationNumber)
        return UsageError{QStringLiteral("--station must be a whole number from 0 to 255, not '%1'")
                              .arg(parser.value(station))};
    options.station = static_cast<std::uint8_t>(*stationNumber);

    const std::optional<int> timeoutMs = NumberIn(parser.value(timeout), 1, 600000);
    if (!timeoutMs)
        return UsageError{
            QStringLiteral("--timeout must be 1 to 600000 ms, not '%1'").arg(parser.value(timeout))};
    options.timeoutMs = *timeoutMs;

    const std::optional<int> horizonMs = parser.isSet(horizon)
                                             ? NumberIn(parser.value(horizon), *timeoutMs, 3600000)
                                             : std::max(options.horizonMs, *timeoutMs);
    if (!horizonMs)
        return UsageError{QStringLiteral("--horizon must be from the timeout (%1 ms) to 3600000 ms, not '%2'")
                              .arg(*timeoutMs)
                              .arg(parser.value(horizon))};
    options.horizonMs = *horizonMs;

    if (parser.isSet(interval)) {
        options.intervalMs = NumberIn(parser.value(interval), 0, 86400000);
        if (!options.intervalMs)
            return UsageError{
                QStringLiteral("--interval must be 0 to 86400000 ms, not '%1'").arg(parser.value(interval))};
    }
    if (parser.isSet(count)) {
        options.count = NumberIn(parser.value(count), 1, 1000000000);
        if (!options.count)
            return UsageError{
                QStringLiteral("--count must be a positive number, not '%1'").arg(parser.value(count))};
    }

    const QString formatName = parser.value(format);
    if (formatName == QStringLiteral("json"))
        options.format = OutputFormat::Json;
    else if (formatName == QStringLiteral("csv"))
        options.format = OutputFormat::Csv;
    else if (formatName != QStringLiteral("text"))
        return UsageError{QStringLiteral("--format must be text, json or csv, not '%1'").arg(formatName)};

    for (const QString& name : parser.positionalArguments()) {
        const std::optional<QueryKind> kind = QueryKindNamed(name.toStdString());
        if (!kind)
            return UsageError{QStringLiteral("unknown KIND '%1'; KIND is one of: %2").arg(name, KindList())};
        options.kinds.push_back(*kind);
    }
    if (options.kinds.empty())
        return UsageError{QStringLiteral("name at least one KIND: ") + KindList()};
    return options;
}
