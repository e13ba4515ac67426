// hq5n-query run as a script would run it, against the simulated transmitter on a pseudo-terminal.

#include "cli/exit_codes.h"
#include "dialog/decode_reply.h"
#include "dialog/link_texts.h"
#include "dialog/port_operations.h"
#include "dialog/window_state.h"
#include "posix/port_name.h"
#include "qt/link/qt_line.h"
#include "qt/link/utf8_text.h"
#include "sim/moving_values.h"
#include "sim/pty_server.h"
#include "support/ended_program_lock.h"
#include "support/known_values.h"
#include "support/query_program.h"
#include "support/recording_notices.h"
#include "support/shared_address_bus.h"
#include "support/window_state_reset.h"
#include "version_number.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hq5n::dialog;
using namespace hq5n::qt;
using namespace hq5n::cli;
using namespace hq5n::sim;
using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;

class QueryTest : public ::testing::Test {
  protected:
    void StartSimulator(SimulatorSettings settings) {
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
    }

    void SetUp() override {
        SimulatorSettings known;
        known.fixed = KnownValues();
        StartSimulator(known);
    }

    QString Port() const { return QString::fromStdString(sim->DevicePath()); }

    std::unique_ptr<PtyServer> sim;
};

TEST_F(QueryTest, TextNamesEveryValueWithItsUnit) {
    const Outcome run = Query({"--port", Port(), "all"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    EXPECT_EQ(run.out, (QStringList{
                           "instant-flow (Instant flow): 12.5 kg/m",
                           "working-flow (Working flow): 13.5 kg/m",
                           "total-low (Total, low part): 123.456",
                           "total-high (Total, high part): 42",
                           "temperature (Temperature): -10 °C",
                           "pressure (Pressure): 101.325 kPa",
                           "frequency (Frequency): 200 Hz",
                           "current (Current): 20 mA",
                           "unit (Unit): kg/m",
                       }));
    EXPECT_EQ(run.err, "");
}

TEST_F(QueryTest, JsonIsOneObjectPerReading) {
    const Outcome run = Query({"--port", Port(), "--format", "json", "unit", "pressure"});
    ASSERT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 2);
    const QJsonObject unit = QJsonDocument::fromJson(run.out[0].toUtf8()).object();
    EXPECT_EQ(unit["kind"].toString(), "unit");
    EXPECT_EQ(unit["values"].toObject()["unit"].toString(), "kg/m");
    EXPECT_TRUE(QDateTime::fromString(unit["time"].toString(), Qt::ISODateWithMs).isValid());
    const QJsonObject pressure = QJsonDocument::fromJson(run.out[1].toUtf8()).object();
    EXPECT_EQ(run.out[1].mid(run.out[1].indexOf("\"values\"")), "\"values\":{\"pressure\":101.325}}")
        << "the float as sent, in its shortest form";
}

TEST_F(QueryTest, CsvPollsWithAHeaderAndTimestamps) {
    const Outcome run =
        Query({"--port", Port(), "--format", "csv", "--interval", "20", "--count", "3", "current"});
    ASSERT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 4);
    EXPECT_EQ(
        run.out[0],
        "time,station,kind,instant-flow,working-flow,total-low,total-high,temperature,pressure,frequency,"
        "current,unit,error_kind,exception_code,error,answered_by,response_ms");
    QDateTime previous;
    for (int row = 1; row <= 3; ++row) {
        const QStringList fields = run.out[row].split(',');
        ASSERT_EQ(fields.size(), 17) << run.out[row].toStdString();
        const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        EXPECT_TRUE(time.isValid() && fields[0].endsWith('Z')) << fields[0].toStdString();
        EXPECT_TRUE(!previous.isValid() || time > previous);
        previous = time;
        EXPECT_EQ(fields[1], "1");
        EXPECT_EQ(fields[2], "current");
        EXPECT_EQ(fields[10], "20");
        EXPECT_EQ(fields[12], "");
        EXPECT_EQ(fields[13], "");
    }
    EXPECT_EQ(sim->RequestsReceived(), 3);
}

TEST_F(QueryTest, AFailedReadingIsReportedWithoutStoppingThePoll) {
    SimulatorSettings silent;
    silent.slave.fault = Fault::Silent;
    sim->Configure(silent);
    const Outcome run = Query({"--port", Port(), "--format", "json", "--timeout", "100", "--interval", "10",
                               "--count", "2", "unit"});
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    ASSERT_EQ(run.out.size(), 2);
    for (const QString& line : run.out)
        EXPECT_EQ(QJsonDocument::fromJson(line.toUtf8()).object()["error"].toString(),
                  QString::fromUtf8(kNoResponseText));
    EXPECT_EQ(run.err.count("No response from the transmitter!"), 2);
    EXPECT_EQ(sim->RequestsReceived(), 2);
}

TEST_F(QueryTest, FaultyRepliesAreErrorsInEveryFormat) {
    const struct {
        Fault fault;
        std::string_view error; // as scripts match it, the window's words
        const char* said;       // to the operator
    } rows[] = {
        {Fault::Exception, kAddressErrorText, "Data address error"},
        {Fault::Truncated, kIncompleteReplyText, "The transmitter's response is incomplete"},
        {Fault::BadCrc, kCorruptReplyText, "The transmitter's response failed its checksum"},
        {Fault::Garbage, kCorruptReplyText, "The transmitter's response failed its checksum"},
    };
    for (const auto& row : rows) {
        SimulatorSettings faulty;
        faulty.slave.fault = row.fault;
        faulty.slave.exceptionCode = 2;
        sim->Configure(faulty);
        const QString error = Utf8Text(row.error);
        const Outcome csv = Query({"--port", Port(), "--format", "csv", "--timeout", "1000", "temperature"});
        EXPECT_EQ(csv.exitCode, kExitSomeFailed);
        ASSERT_EQ(csv.out.size(), 2);
        // An exception is a reply: it says who sent it, and when.
        EXPECT_TRUE(
            csv.out[1].contains(QRegularExpression(",\"?" + QRegularExpression::escape(error) + "\"?," +
                                                   (row.fault == Fault::Exception ? "1,[0-9.]+$" : ",$"))))
            << csv.out[1].toStdString();
        const Outcome text = Query({"--port", Port(), "--timeout", "1000", "temperature"});
        EXPECT_EQ(text.exitCode, kExitSomeFailed);
        EXPECT_TRUE(text.out.isEmpty());
        EXPECT_TRUE(text.err.contains(row.said)) << text.err.toStdString();
    }
}

TEST_F(QueryTest, FinishesAsSoonAsTheReplyIsIn) {
    SimulatorSettings slow;
    slow.fixed = KnownValues();
    slow.replyDelayMs = 2000;
    sim->Configure(slow);
    // With the reply 2 s late, a 300 ms timeout misses it and a 10 s one takes it when it comes.
    EXPECT_EQ(Query({"--port", Port(), "--timeout", "300", "unit"}).exitCode, kExitSomeFailed);
    QElapsedTimer clock;
    clock.start();
    const Outcome run = Query({"--port", Port(), "--timeout", "10000", "unit"});
    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_LT(clock.elapsed(), 10000) << "did not wait out the timeout";
}

TEST_F(QueryTest, UsageErrorsAndPortFailuresHaveTheirExitCodes) {
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;
    } rows[] = {
        {{"all", "--station", "300"}, kExitUsage, "--station"},
        {{"all", "--station", "abc"}, kExitUsage, "--station"},
        {{"all", "--baud", "19200"}, kExitUsage, "--baud"},
        {{"all", "--format", "xml"}, kExitUsage, "--format"},
        {{"all", "--count", "0"}, kExitUsage, "--count must be a positive number, not '0'"},
        {{"all", "--timeout", "0"}, kExitUsage, "--timeout must be 1 to 600000 ms, not '0'"},
        {{"all", "--interval", "soon"}, kExitUsage, "--interval must be 0 to 86400000 ms, not 'soon'"},
        {{"all", "--mqtt", "mqtt://plant:secret@broker/hall"},
         kExitUsage,
         "--mqtt takes no user name or password"},
        {{"all", "--mqtt-ca", "ca.pem"}, kExitUsage, "--mqtt-ca goes with --mqtt"},
        {{"all", "--http", "127.0.0.1:70000"}, kExitUsage, "--http must be PORT or ADDR:PORT"},
        {{"all", "--http", "host/x:80"}, kExitUsage, "--http must be"},
        {{"all", "--http", "localhost:8080"}, kExitUsage, "--http must be"},
        {{"all", "--http", "[::1]:8080"}, kExitUsage, "--http listens on IPv4 addresses only"},
        {{"--scan", "--http", "8080"}, kExitUsage, "--http does not go with --scan"},
        {{"--serve", "tcp://127.0.0.1:1502"}, kExitUsage, "--serve must be modbus-tcp://PORT"},
        {{"--serve", "modbus-tcp://localhost:1502"}, kExitUsage, "--serve must be"},
        {{"--serve", "modbus-tcp://127.0.0.1:65536"}, kExitUsage, "--serve must be"},
        {{"--serve", "modbus-tcp://::1:1502"}, kExitUsage, "--serve must be"},
        {{"--scan", "--serve", "modbus-tcp://1502"}, kExitUsage, "--serve does not go with --scan"},
        {{"--serve", "modbus-tcp://1502", "--interval", "1000"}, kExitUsage, "--interval goes with a KIND"},
        {{"--serve", "modbus-tcp://1502", "--http", "8080"}, kExitUsage, "--http goes with a KIND"},
        {{"flow"}, kExitUsage, "unknown KIND 'flow'"},
        {{}, kExitUsage, "KIND"},
        {{"all", "--bogus"}, kExitUsage, "unknown option '--bogus'"},
        {{"all", "--count"}, kExitUsage, "--count wants a value"},
        {{"all", "--count", "1", "--count", "2"}, kExitUsage, "--count is given more than once"},
        {{"all", "--horizon", "5"},
         kExitUsage,
         "--horizon must be from the timeout (2000 ms) to 3600000 ms, not '5'"},
        {{"--scan", "--station", "0,5"}, kExitUsage, "--station of a scan must be from 1 to 247"},
        {{"--scan", "--station", "240-248"}, kExitUsage, "--station of a scan must be from 1 to 247"},
        {{"all", "--port", "/dev/hq5n-no-such-port"},
         kExitPort,
         "The serial port could not be opened! Device /dev/hq5n-no-such-port does not exist"},
    };
    for (const auto& row : rows) {
        const Outcome run = Query(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
    }
}

TEST_F(QueryTest, StationAndSpeedReachTheLine) {
    SimulatorSettings station9;
    station9.fixed = KnownValues();
    station9.slave.stations = {9};
    station9.slave.answerAddressZero = false;
    station9.baud = 4800;
    sim->Configure(station9);
    EXPECT_EQ(Query({"--port", Port(), "--station", "9", "--baud", "4800", "unit"}).exitCode, kExitOk);
    EXPECT_EQ(Query({"--port", Port(), "--station", "9", "--timeout", "200", "unit"}).exitCode,
              kExitSomeFailed);
    EXPECT_EQ(Query({"--port", Port(), "--baud", "4800", "--timeout", "200", "unit"}).exitCode,
              kExitSomeFailed);
}

// A bus of transmitters with values of their own, one address on it unused: every reading is its
// station's, and the silent address costs its timeout and no more.
TEST_F(QueryTest, ABusIsReadStationByStation) {
    SimulatorSettings bus;
    bus.slave.stations = {1, 3, 5, 6, 7};
    bus.frozen = true;
    sim->Configure(bus);
    const int timeoutMs = 400;
    const Outcome run =
        Query({"--port", Port(), "--station", "1,3,4,5-7", "--timeout", QString::number(timeoutMs),
               "--format", "json", "--interval", "0", "--count", "2", "instant-flow"});
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    ASSERT_EQ(run.out.size(), 12) << run.err.toStdString();
    const int order[] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < run.out.size(); ++i) {
        const QJsonObject reading = QJsonDocument::fromJson(run.out[i].toUtf8()).object();
        const int station = order[i % 6];
        ASSERT_EQ(reading["station"].toInt(), station) << run.out[i].toStdString();
        if (station == 4) {
            EXPECT_EQ(reading["error_kind"].toString(), "no-response");
            const auto asked = QDateTime::fromString(reading["time"].toString(), Qt::ISODateWithMs);
            const auto next = QDateTime::fromString(
                QJsonDocument::fromJson(run.out[i + 1].toUtf8()).object()["time"].toString(),
                Qt::ISODateWithMs);
            // Both times are cut to the millisecond, so a full wait may show one less.
            EXPECT_GE(asked.msecsTo(next), timeoutMs - 1);
            EXPECT_LT(asked.msecsTo(next), timeoutMs + timeoutMs / 2) << "the silent station held up the bus";
            continue;
        }
        const double flow = reading["values"].toObject()["instant-flow"].toDouble();
        EXPECT_EQ(static_cast<float>(flow),
                  static_cast<float>(ValuesAt(0, {}, static_cast<std::uint8_t>(station))[QK_INSTANT_FLOW]))
            << run.out[i].toStdString();
    }
    EXPECT_TRUE(run.err.contains("station 4 Instant flow: No response from the transmitter!"))
        << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QRegularExpression("12 readings in [0-9.]+ s, [0-9.]+ a second; the line carries "
                                            "at most [0-9.]+ a second of them at 9600 bit/s")))
        << run.err.toStdString();
}

// Station 0 is answered by whoever is there, and the reading says who; each reply carries how long
// the transmitter took, from the end of the request on the wire to its own last byte, and a poll
// ends with every station's health.
TEST_F(QueryTest, EveryReplySaysWhoAnsweredAndHowFast) {
    SimulatorSettings lone;
    lone.fixed = KnownValues();
    lone.slave.stations = {5};
    lone.paced = true; // a line's character rate, so that the wire times are real
    lone.replyDelayMs = 40;
    sim->Configure(lone);
    const Outcome run = Query({"--port", Port(), "--station", "0,5,6", "--timeout", "300", "--format", "json",
                               "--interval", "0", "--count", "6", "unit"});
    ASSERT_EQ(run.out.size(), 18) << run.err.toStdString();
    // The unit's reply is 7 bytes: its own wire time comes on top of the transmitter's delay. A
    // busy machine may hold up any exchange a few milliseconds more (the simulator's thread or
    // ours woken late; a sanitized build beside a full test run holds up most of them), never
    // less: each time lies at or above what the line allows, and the least within 2 ms of it.
    const double expected = 40 + 7 * 10 * 1000.0 / 9600;
    for (const QString& line : run.out) {
        const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
        if (reading["station"].toInt() == 6) {
            EXPECT_FALSE(reading.contains("answered_by") || reading.contains("response_ms"))
                << line.toStdString();
            continue;
        }
        EXPECT_EQ(reading["answered_by"].toInt(), 5) << line.toStdString();
        EXPECT_GE(reading["response_ms"].toDouble(), expected - 2.0) << line.toStdString();
        EXPECT_LT(reading["response_ms"].toDouble(), expected + 25.0) << line.toStdString();
    }
    const QRegularExpression summary(
        R"(station 5: 6 readings, 0 failed; response min/median/95%/max ([0-9.]+)/([0-9.]+)/([0-9.]+)/([0-9.]+) ms)");
    const QRegularExpressionMatch match = summary.match(run.err);
    ASSERT_TRUE(match.hasMatch()) << run.err.toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), expected, 2.0) << "the least";
    EXPECT_LE(match.captured(1).toDouble(), match.captured(2).toDouble()) << "the median";
    EXPECT_LE(match.captured(2).toDouble(), match.captured(3).toDouble()) << "the 95%";
    EXPECT_LE(match.captured(3).toDouble(), match.captured(4).toDouble()) << "the most";
    EXPECT_TRUE(run.err.contains("station 6: 6 readings, 6 failed (no-response 6)")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QRegularExpression("station 0: 6 readings, 0 failed; response")))
        << run.err.toStdString();

    // As text, only where another station answered than the one asked; as CSV, in columns of their own.
    const Outcome text = Query({"--port", Port(), "--station", "0", "unit"});
    EXPECT_EQ(text.out, (QStringList{"unit (Unit): kg/m", "answered by station 5"}))
        << text.err.toStdString();
    const Outcome csv = Query({"--port", Port(), "--station", "5", "--format", "csv", "unit"});
    ASSERT_EQ(csv.out.size(), 2);
    EXPECT_TRUE(csv.out[0].endsWith(",answered_by,response_ms"));
    EXPECT_TRUE(csv.out[1].contains(QRegularExpression(",5,[0-9]+\\.[0-9]$"))) << csv.out[1].toStdString();
}

// A commissioning line: transmitters at both speeds, a slow one, two devices sharing an address,
// and a device of another kind that answers every request with an exception. The scan finds each
// transmitter at its speed, flags the shared address, and credits no reply to an address that
// did not send it.
TEST_F(QueryTest, AScanFindsEveryTransmitterAtItsSpeed) {
    SimulatorSettings line;
    line.paced = true;
    line.slave.stations = {1, 3, 5, 6, 8, 9, 10};
    line.slave.answerAddressZero = false;
    line.baudOf = {{3, 4800}};
    line.replyDelayOf = {{5, 30}}; // slower than the scan's short wait at 9600 bit/s (41 ms)
    line.slave.faultOf = {{8, Fault::BadCrc}, {9, Fault::Exception}};
    line.slave.exceptionCode = 1;
    line.frozen = true;
    sim->Configure(line);
    const Outcome run = Query({"--port", Port(), "--scan", "--station", "1-10", "--format", "json"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    std::map<int, QJsonObject> found;
    for (const QString& printed : run.out) {
        const QJsonObject finding = QJsonDocument::fromJson(printed.toUtf8()).object();
        EXPECT_EQ(found.count(finding["station"].toInt()), 0u) << "twice: " << printed.toStdString();
        found[finding["station"].toInt()] = finding;
    }
    const std::map<int, int> speeds = {{1, 9600}, {3, 4800}, {5, 9600}, {6, 9600}, {8, 9600}, {10, 9600}};
    ASSERT_EQ(found.size(), speeds.size()) << run.out.join("\n").toStdString() << run.err.toStdString();
    for (const auto& [station, baud] : speeds) {
        SCOPED_TRACE(station);
        const QJsonObject& finding = found[station];
        EXPECT_EQ(finding["baud"].toInt(), baud);
        if (station == 8) {
            EXPECT_EQ(finding["problem"].toString(), "bad-crc")
                << "a lone device keeps its own kind of fault";
            continue;
        }
        EXPECT_EQ(finding["answered_by"].toInt(), station);
        EXPECT_EQ(finding["unit"].toString(), "m3/h");
        EXPECT_EQ(static_cast<float>(finding["instant-flow"].toDouble()),
                  static_cast<float>(ValuesAt(0, {}, static_cast<std::uint8_t>(station))[QK_INSTANT_FLOW]))
            << "the station's own values";
    }
    EXPECT_TRUE(run.err.contains("station 9 at 9600 bit/s answers with exception 1: not an HQ5N transmitter"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("5 transmitters found")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QRegularExpression("station 5: [0-9]+ readings, [0-9]+ failed.*response")))
        << run.err.toStdString();
}

// A slow transmitter's reply to its short look lands in a later address's look, or across the end
// of one: whatever its delay, it is found, at its own address. The delays are those once missed;
// bench/scan_sweep.sh tries every 10 ms up to 500.
TEST_F(QueryTest, AScanFindsASlowTransmitterWhateverItsDelay) {
    const struct {
        int baud;
        int delayMs;
    } cases[] = {{9600, 110}, {9600, 150}, {9600, 360}, {9600, 400}, {4800, 150}, {4800, 400}};
    for (const auto& [baud, delayMs] : cases) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s, " + std::to_string(delayMs) + " ms");
        SimulatorSettings slow;
        slow.paced = true;
        slow.baud = baud;
        slow.slave.stations = {50};
        slow.slave.answerAddressZero = false;
        slow.replyDelayMs = delayMs;
        StartSimulator(slow);
        const Outcome run = Query({"--port", Port(), "--scan", "--station", "45-80", "--baud",
                                   QString::number(baud), "--format", "json"});
        ASSERT_EQ(run.out.size(), 1) << run.out.join('\n').toStdString() << run.err.toStdString();
        const QJsonObject finding = QJsonDocument::fromJson(run.out[0].toUtf8()).object();
        EXPECT_EQ(finding["station"].toInt(), 50);
        EXPECT_EQ(finding["answered_by"].toInt(), 50);
        EXPECT_FALSE(finding.contains("problem")) << run.out[0].toStdString();
    }
}

// Two devices at one address answer every look twice; a scan stopped by Ctrl-C says where, keeps
// what it found and exits as a poll stopped by a signal does.
TEST(ScanOfABus, NamesTwoDevicesAtOneAddressAndSaysWhenItWasStopped) {
    // From answers that overlap on the wire to a second answer well after the first.
    for (const auto gap : {0ms, 15ms, 30ms, 60ms}) {
        SCOPED_TRACE(std::to_string(gap.count()) + " ms between the answers");
        SharedAddressBus bus({{2, 0ms, KnownValues()}, {2, gap, KnownValues()}, {4, 0ms, KnownValues()}});
        const Outcome scan = Query({"--port", QString::fromStdString(bus.Path()), "--scan", "--baud", "9600",
                                    "--station", "1-5", "--format", "csv"});
        EXPECT_EQ(scan.out.value(0), "time,station,baud,unit,instant-flow,response_ms,problem,answered_by");
        ASSERT_EQ(scan.out.size(), 3) << scan.out.join('\n').toStdString() << scan.err.toStdString();
        EXPECT_TRUE(scan.out[1].contains(QRegularExpression(",2,9600,.*,two-devices,2$")))
            << scan.out[1].toStdString();
        EXPECT_TRUE(scan.out[2].contains(QRegularExpression(",4,9600,kg/m,12.5,[0-9.]+,,4$")))
            << scan.out[2].toStdString();
        EXPECT_TRUE(scan.err.contains("1 transmitter found")) << scan.err.toStdString();
    }

    SharedAddressBus bus({{2, 0ms, KnownValues()}, {2, 60ms, KnownValues()}, {4, 0ms, KnownValues()}});
    QProcess stopped;
    stopped.start(QStringLiteral(HQ5N_QUERY),
                  {"--port", QString::fromStdString(bus.Path()), "--scan", "--format", "json"});
    ASSERT_TRUE(stopped.waitForStarted());
    QThread::msleep(1500);
    ::kill(static_cast<pid_t>(stopped.processId()), SIGINT);
    ASSERT_TRUE(stopped.waitForFinished(10000));
    EXPECT_EQ(stopped.exitCode(), kExitSignalled + SIGINT);
    const QString err = QString::fromUtf8(stopped.readAllStandardError());
    EXPECT_TRUE(err.contains(QRegularExpression("scan interrupted at station [0-9]+, (4800|9600) bit/s")))
        << err.toStdString();
    const QStringList out =
        QString::fromUtf8(stopped.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(out.last().toUtf8()).object()["problem"].toString(), "interrupted");
}

// A device that ignores the address answers every look as its own station: it is named once, and
// the rest of the speed is not looked at.
TEST(ScanOfABus, ADeviceThatAnswersEveryAddressIsNamedOnce) {
    SharedAddressBus bus({{5, 0ms, KnownValues(), {}, true}});
    const Outcome scan =
        Query({"--port", QString::fromStdString(bus.Path()), "--scan", "--baud", "9600", "--format", "json"});
    EXPECT_EQ(scan.err.count("answers every address as station 5"), 1) << scan.err.toStdString();
    EXPECT_TRUE(scan.out.isEmpty()) << scan.out.join('\n').toStdString();
    EXPECT_LE(bus.Requests(), 5) << "the rest of the speed was looked at";
}

// A poll with a count shows its progress on a terminal, and clears it before every result and at
// the end; into a file or a pipe it shows nothing.
TEST_F(QueryTest, AProgressBarOnATerminalOnly) {
    for (const int columns : {80, 30, 12}) {
        SCOPED_TRACE(columns);
        const QString reader = QString("stty cols %1; ").arg(columns) + QStringLiteral(HQ5N_QUERY) +
                               " --port " + Port() + " --interval 0 --count 3 unit";
        QProcess terminal;
        terminal.start("script", {"-qec", reader, "/dev/null"});
        ASSERT_TRUE(terminal.waitForFinished(20000));
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        for (const char* count : {" 1/3", " 2/3", " 3/3"})
            EXPECT_TRUE(shown.contains(count)) << shown.toStdString();
        // Each piece fits the terminal short of its last column, so none is ever left behind on a
        // line of its own; each result after the first bar starts on a cleared line, and nothing
        // of the bar is left at the end.
        for (const QString& piece : shown.split(QRegularExpression("[\r\n]"))) {
            if (piece.startsWith('[') || piece.trimmed().isEmpty()) {
                EXPECT_LT(piece.size(), columns) << piece.toStdString();
            }
        }
        EXPECT_EQ(shown.count(QRegularExpression("\r +\r# ")), 2) << shown.toStdString();
        EXPECT_TRUE(QRegularExpression(" 3/3\r +\r").match(shown).hasMatch()) << shown.toStdString();
        EXPECT_FALSE(shown.mid(shown.lastIndexOf(" 3/3")).contains("# ")) << shown.toStdString();
    }
    const Outcome piped = Query({"--port", Port(), "--interval", "0", "--count", "3", "unit"});
    EXPECT_FALSE(piped.err.contains('[') || piped.err.contains('\r')) << piped.err.toStdString();
}

// A reading's JSON without its time, which differs from run to run.
QStringList Untimed(const QStringList& lines) {
    QStringList untimed;
    for (const QString& line : lines)
        untimed << QString(line).remove(QRegularExpression(R"("time":"[^"]*",)"));
    return untimed;
}

// A gateway's options in a file, as a service reads them: the same readings as the same command
// line, the command line over the file, and a mistake in it said for what it is.
TEST_F(QueryTest, AConfigFileIsTheCommandLineInAFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("hall-1.conf");
    const auto write = [&](const QString& text) {
        QFile config(file);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(text.toUtf8());
    };
    write("# hall 1, the transmitters on the east wall\n"
          "port = " +
          Port() +
          "\n"
          "station = 1,3   # both on one bus\n"
          "format = json\n"
          "timeout = 200\ninterval = 0\ncount = 2\n"
          "KIND = unit temperature\n");
    const Outcome fromFile = Query({"--config", file});
    const Outcome fromLine = Query({"--port", Port(), "--station", "1,3", "--format", "json", "--interval",
                                    "0", "--count", "2", "unit", "temperature"});
    EXPECT_EQ(fromFile.exitCode, fromLine.exitCode) << fromFile.err.toStdString();
    ASSERT_EQ(fromFile.out.size(), 8) << fromFile.err.toStdString();
    EXPECT_EQ(Untimed(fromFile.out), Untimed(fromLine.out));

    const Outcome overridden = Query({"--config", file, "--format", "csv", "--station", "1", "--count", "1"});
    EXPECT_EQ(overridden.exitCode, kExitOk) << overridden.err.toStdString();
    ASSERT_EQ(overridden.out.size(), 3); // the header and a line a kind
    EXPECT_TRUE(overridden.out[0].startsWith("time,station,kind"));

    // As Notepad saves it: a byte-order mark and CRLF line ends.
    write("\xEF\xBB\xBFport = " + Port() + "\r\nformat = json\r\ntrace = false\r\nKIND = unit\r\n");
    const Outcome notepad = Query({"--config", file});
    EXPECT_EQ(notepad.exitCode, kExitOk) << notepad.err.toStdString();
    EXPECT_EQ(notepad.out.size(), 1) << notepad.err.toStdString();

    // Each mistake named at its line, in words of ours.
    const QString port = "port = " + Port() + "\n";
    const struct {
        QString text;
        QString says;
    } mistakes[] = {
        {port + "baud = 19200\nKIND = unit\n", ":2: --baud must be 4800 or 9600"},
        {port + "staton = 1\nKIND = unit\n", ":2: unknown key 'staton' (did you mean 'station'?)"},
        {port + "# two rounds\ncount 2\nKIND = unit\n",
         ":3: a line is key = value (or # and a comment), not 'count 2'"},
        {port + "count = 1\ncount = 2\nKIND = unit\n", ":3: 'count' is given twice (first on line 2)"},
        {port + "trace = sometimes\nKIND = unit\n", ":2: 'trace' is true or false, not 'sometimes'"},
        {port + "timeout =\nKIND = unit\n", ":2: 'timeout' has no value"},
        {port + "KIND = flow\n", "unknown KIND 'flow'"},
    };
    for (const auto& mistake : mistakes) {
        SCOPED_TRACE(mistake.text.toStdString());
        write(mistake.text);
        const Outcome run = Query({"--config", file});
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_TRUE(run.err.contains(mistake.says.startsWith(':') ? file + mistake.says : mistake.says))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("INI")) << run.err.toStdString();
    }
    const Outcome missing = Query({"--config", dir.filePath("none.conf")});
    EXPECT_EQ(missing.exitCode, kExitUsage);
    EXPECT_TRUE(missing.err.contains("none.conf")) << missing.err.toStdString();
}

// Run as a systemd service of Type=notify, through a notification socket of the test's own: it
// is ready after its first round and alive after each, with the round's account, and it asks for
// a watchdog as long as two of its rounds may take. --quiet prints no reading, while a failed one
// still goes to standard error.
// A lock that a program which has ended left on the port is taken over, and the operator hears so
// once, beside the values.
TEST_F(QueryTest, ADeadProgramsLockIsTakenOverAndSaid) {
    const QString lock = QString::fromStdString(LockFileOf(Port().toStdString()));
    if (access("/var/lock", W_OK) != 0)
        GTEST_SKIP() << "/var/lock is not ours to write";
    const pid_t dead = EndedProcess();
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(dead).rightJustified(10) + "\nminicom\n");
    file.close();
    const Outcome run = Query({"--port", Port(), "temperature"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringList{"temperature (Temperature): -10 °C"});
    EXPECT_EQ(run.err, "hq5n-query: the lock file " + lock + " of port " + Port() +
                           " was left by a program that has ended (process " + QString::number(dead) +
                           "); it was taken over\n");
    EXPECT_FALSE(QFile::exists(lock)) << "our own lock goes with us";
}

TEST_F(QueryTest, AServiceSaysItIsReadyAndAliveAndAQuietOneWritesNoReadings) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("notify").toLocal8Bit();
    const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(path));
    environment.insert("WATCHDOG_USEC", "1000000");
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral(HQ5N_QUERY), {"--port", Port(), "--station", "1,9", "--timeout", "100",
                                              "--interval", "100", "--count", "3", "--quiet", "unit"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), kExitSomeFailed);
    EXPECT_TRUE(reader.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(reader.readAllStandardError());
    EXPECT_EQ(err.count("station 9 Unit:"), 3) << err.toStdString();

    QStringList said;
    char datagram[4096];
    for (ssize_t length; (length = recv(notify, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;)
        said << QString::fromUtf8(datagram, static_cast<int>(length));
    close(notify);
    ASSERT_EQ(said.size(), 5) << said.join(" | ").toStdString();
    EXPECT_TRUE(said[0].startsWith("EXTEND_TIMEOUT_USEC=")) << said[0].toStdString();
    // Two rounds of its interval and two readings, each its timeout and a listen as long, and 30 s
    // to open a port again.
    const QString twoRounds = QString::number(2 * (100 + 2 * 2 * 100 + 30000) * 1000);
    EXPECT_EQ(said[1],
              "READY=1\nWATCHDOG_USEC=" + twoRounds + "\nWATCHDOG=1\nSTATUS=round 1: 2 readings, 1 failed");
    EXPECT_EQ(said[2], "WATCHDOG=1\nSTATUS=round 2: 2 readings, 1 failed");
    EXPECT_EQ(said[3], "WATCHDOG=1\nSTATUS=round 3: 2 readings, 1 failed");
    EXPECT_EQ(said[4], "STOPPING=1");
}

TEST(QueryDemo, ReadsTheBuiltInTransmitter) {
    const Outcome run = Query({"--demo", "--format", "json", "all"});
    ASSERT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    const QJsonObject values =
        QJsonDocument::fromJson(run.out.value(0).toUtf8()).object()["values"].toObject();
    EXPECT_EQ(values.size(), 9);
    EXPECT_EQ(values["unit"].toString(), "m3/h");
    EXPECT_GT(values["current"].toDouble(), 4.0);
}

// A port held by a running hq5n-query is reported as in use, by the holder's name and process.
TEST_F(QueryTest, PortHeldByAnotherProgramIsNamed) {
    QProcess holder;
    holder.start(QStringLiteral(HQ5N_QUERY), {"--port", Port(), "--interval", "50", "unit"});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "the holder has the port open";

    ResetWindowState();
    g_strPort = sim->DevicePath();
    RecordingNotices notices;
    PortOperations link(notices, QtLineOpener(hq5n::posix::kStandardPortDir));
    EXPECT_EQ(link.OpenPort(), 0);
    const QString said = notices.texts.value(0);
    EXPECT_TRUE(said.contains(QStringLiteral("hq5n-query(进程 %1)").arg(holder.processId())))
        << said.toStdString();

    ::kill(static_cast<pid_t>(holder.processId()), SIGINT);
    EXPECT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), kExitOk) << "Ctrl-C ends a poll cleanly";
    ResetWindowState();
}

TEST_F(QueryTest, VersionIsTheProjects) {
    const Outcome run = Query({"--version"});
    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_EQ(run.out, QStringList{"hq5n-query " HQ5N_VERSION});
}

// `| head -2` on a poll with a long interval: the poll ends with its reader rather than a round
// later, and ends cleanly (not by SIGPIPE, which would leave its lock file behind).
TEST_F(QueryTest, AClosedOutputEndsAPollAtOnce) {
    QProcess pipeline;
    pipeline.start("bash", {"-c",
                            "\"$0\" --port \"$1\" --format csv --interval 600000 unit | head -2; "
                            "exit ${PIPESTATUS[0]}",
                            HQ5N_QUERY, Port()});
    ASSERT_TRUE(pipeline.waitForFinished(20000)) << "not a round later, 600 s on";
    EXPECT_EQ(pipeline.readAllStandardOutput().count('\n'), 2);
    EXPECT_EQ(pipeline.exitCode(), kExitOk);
}

// Bytes a port's name may hold that are no UTF-8 reach the system as they are.
TEST_F(QueryTest, APortPathThatIsNotUtf8Opens) {
    const std::string link = ::testing::TempDir() + "hq5n-\xff\xfe-port";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(sim->DevicePath().c_str(), link.c_str()), 0);
    QProcess process;
    process.start("bash", {"-c", "exec \"$0\" --port \"$(printf '%b' \"$1\")\" unit", HQ5N_QUERY,
                           QString::fromStdString(::testing::TempDir()) + "hq5n-\\xff\\xfe-port"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), kExitOk) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), "unit (Unit): kg/m\n");
    ::unlink(link.c_str());
}

// Without a controlling terminal /dev/tty is there but cannot be opened: that is no other program's
// doing.
TEST(QueryWithoutATerminal, DevTtyIsNotSaidToBeInUse) {
    QProcess process;
    process.start("setsid", {"-w", HQ5N_QUERY, "--port", "/dev/tty", "all"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), kExitPort);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    // /dev/tty names whichever terminal the program runs in, and is never a port.
    EXPECT_TRUE(said.contains("/dev/tty is the terminal this program runs in")) << said.toStdString();
    EXPECT_FALSE(said.contains("in use")) << said.toStdString();
}

} // namespace
