// hq5n-query against lines that lie: late replies, stray bytes, foreign frames, signals, a port
// that goes away and comes back. Whatever happens, no reading shows a value the transmitter did not
// send for that kind.

#include "cli/exit_codes.h"
#include "dialog/decode_reply.h"
#include "protocol/request_ledger.h"
#include "protocol/request_table.h"
#include "sim/pty_server.h"
#include "support/known_readings.h"
#include "support/known_values.h"
#include "support/query_program.h"
#include "support/scripted_slave.h"
#include "support/shared_address_bus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace hq5n::cli;
using namespace hq5n::sim;

namespace {

using namespace std::chrono_literals;

class SimulatorLine : public ::testing::Test {
  protected:
    void Start(int delayMs, bool paced = false, bool dropWhileBusy = false) {
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        settings.replyDelayMs = delayMs;
        settings.paced = paced;
        settings.dropWhileBusy = dropWhileBusy;
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
    }
    QString Port() const { return QString::fromStdString(sim->DevicePath()); }

    std::unique_ptr<PtyServer> sim;
};

TEST_F(SimulatorLine, ReplyLaterThanTheTimeoutIsNeverTheNextKindsValue) {
    Start(150);
    const Outcome run = Query({"--port", Port(), "--timeout", "100", "--format", "json", "--interval", "0",
                               "--count", "2", "instant-flow", "total-high"});
    const Tally tally = Count(run.out);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.values + tally.errors, 4);
    EXPECT_EQ(run.exitCode, tally.errors > 0 ? kExitSomeFailed : kExitOk);
}

TEST_F(SimulatorLine, RepliesJustPastTheTimeoutNeverShiftOntoTheNextKind) {
    Start(2100);
    const Outcome run = Query({"--port", Port(), "--format", "json", "instant-flow", "working-flow",
                               "temperature", "pressure", "current"});
    const Tally tally = Count(run.out);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.errors, 5) << "every reply came after its reading gave up";
}

TEST_F(SimulatorLine, RepliesLaterThanTheSettleAreNeverTheNextKindsValue) {
    // Temperature and pressure replies have the same length: only the line's memory tells them
    // apart when they come after the timeout and the settle behind it.
    const struct {
        int delayMs;
        bool dropWhileBusy;
    } rows[] = {{210, false}, {300, false}, {250, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.delayMs);
        Start(row.delayMs, false, row.dropWhileBusy);
        const Outcome run = Query({"--port", Port(), "--timeout", "100", "--format", "json", "--interval",
                                   "0", "--count", "4", "temperature", "pressure"});
        const Tally tally = Count(run.out);
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_EQ(tally.values + tally.errors, 8);
    }
}

TEST_F(SimulatorLine, AReplySecondsLateIsInDoubtAndTheLineIsPutBackInStep) {
    Start(2600);
    const Outcome run = Query(
        {"--port", Port(), "--format", "json", "--interval", "0", "--count", "2", "temperature", "pressure"});
    const Tally tally = Count(run.out);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_TRUE(run.out.join('\n').contains("\"error_kind\":\"ambiguous\""))
        << run.out.join('\n').toStdString();
}

// A request sent at another speed can have no reply at this one: the run after it at the
// transmitter's speed is not in doubt, as a scan's second speed is not.
TEST_F(SimulatorLine, ARequestAtAnotherSpeedLeavesNothingInDoubt) {
    Start(0);
    EXPECT_EQ(Query({"--port", Port(), "--baud", "4800", "--timeout", "200", "unit"}).exitCode,
              kExitSomeFailed);
    const Outcome next = Query({"--port", Port(), "--format", "json", "unit"});
    EXPECT_EQ(Count(next.out).values, 1) << next.out.join('\n').toStdString();
}

// A transmitter always later than the timeout makes readings fail or doubt, each within its
// timeout, waits for quiet included; and nothing goes out that was not asked for.
TEST(LateTransmitter, TheTimeoutBoundsEveryReading) {
    SharedAddressBus late({{1, 1500ms, KnownValues()}});
    QElapsedTimer clock;
    clock.start();
    const Outcome run = Query({"--port", QString::fromStdString(late.Path()), "--timeout", "1000", "--format",
                               "json", "--interval", "0", "--count", "3", "temperature", "pressure"});
    const qint64 took = clock.elapsed();
    EXPECT_EQ(Count(run.out).errors, 6) << "every reply is later than its reading";
    EXPECT_LT(took, 6 * 1000 + 1000) << "six readings of 1 s each, and the start";
    EXPECT_EQ(late.Requests(), 6);
}

TEST_F(SimulatorLine, ALateReplyDoesNotReachTheNextProgram) {
    Start(2100);
    EXPECT_EQ(Query({"--port", Port(), "--format", "json", "instant-flow"}).exitCode, kExitSomeFailed);
    const Outcome next = Query({"--port", Port(), "--format", "json", "--timeout", "3000", "working-flow"});
    EXPECT_EQ(Count(next.out).wrong, 0);
}

// Run once a reading, as from cron: what one run asked and did not hear answered is on record for
// the next, whose wait a reply that late falls into. Temperature and pressure replies have the same
// length, so only that record tells them apart.
class SeparateRuns : public SimulatorLine, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(SeparateRuns, ALateReplyIsNeverTheNextRunsValue) {
    const auto [delayMs, timeoutMs] = GetParam();
    Start(delayMs);
    int wrong = 0;
    for (int run = 0; run < 6; ++run) {
        const Outcome one = Query({"--port", Port(), "--format", "json", "--timeout",
                                   QString::number(timeoutMs), run % 2 == 0 ? "temperature" : "pressure"});
        wrong += Count(one.out).wrong;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(DelayAndTimeout, SeparateRuns,
                         ::testing::Values(std::pair(1800, 1000), std::pair(2500, 1000),
                                           std::pair(3000, 2000), std::pair(4100, 2000)));

TEST_F(SimulatorLine, RepliesTricklingInAtTheLineRateAreReadWhole) {
    Start(0, true);
    const Outcome run =
        Query({"--port", Port(), "--format", "json", "--interval", "0", "--count", "5", "all", "unit"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    const Tally tally = Count(run.out);
    EXPECT_EQ(tally.values, 10);
    EXPECT_EQ(tally.wrong, 0);
}

// A reply that begins before the timeout and ends after it is read to its end, every time.
TEST_F(SimulatorLine, AReplyCrossingTheEndOfItsWaitIsReadWhole) {
    Start(70, true);
    const Outcome run = Query(
        {"--port", Port(), "--timeout", "100", "--format", "json", "--interval", "0", "--count", "3", "all"});
    const Tally tally = Count(run.out);
    EXPECT_EQ(tally.values, 3) << run.out.join('\n').toStdString();
    EXPECT_EQ(run.exitCode, kExitOk);
}

TEST_F(SimulatorLine, MissedRoundsAreSkippedNotMadeUp) {
    Start(250); // every reading takes longer than the interval
    const Outcome run =
        Query({"--port", Port(), "--format", "csv", "--interval", "100", "--count", "3", "unit"});
    ASSERT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 4);
    for (int row = 2; row <= 3; ++row) {
        const auto time = [&](int r) {
            return QDateTime::fromString(run.out[r].section(',', 0, 0), Qt::ISODateWithMs);
        };
        EXPECT_GE(time(row - 1).msecsTo(time(row)), 295) << "the next round is the next one due, 300 ms on";
    }
}

TEST_F(SimulatorLine, StopSignalEndsTheReplyWaitAndPrintsNoReading) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Start(0);
        SimulatorSettings silent;
        silent.slave.fault = Fault::Silent;
        sim->Configure(silent);
        QProcess process;
        process.start(QStringLiteral(HQ5N_QUERY),
                      {"--port", Port(), "--timeout", "600000", "--format", "json", "unit"});
        for (int tries = 0; tries < 200 && sim->RequestsReceived() == 0; ++tries)
            QThread::msleep(25);
        ASSERT_EQ(sim->RequestsReceived(), 1) << "the request is out, the wait has begun";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        EXPECT_TRUE(process.waitForFinished(10000)) << "not the 600 s timeout";
        EXPECT_EQ(process.exitCode(), kExitSignalled + signal) << "stopped before any reading";
        EXPECT_EQ(process.readAllStandardOutput(), "");
        // Let go cleanly: no lock left behind, and the device open to the next program.
        const QString lockName = "LCK.." + Port().mid(5).replace('/', '_');
        EXPECT_FALSE(QFile::exists("/var/lock/" + lockName) || QFile::exists("/run/lock/" + lockName));
        const int device = ::open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = -1;
        EXPECT_EQ(::ioctl(device, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(device);
    }
}

// A run killed during its wait, as by the OOM killer or `timeout -s KILL`, has its request on
// record all the same: its reply, coming in the next run's wait, is never that run's value.
TEST_F(SimulatorLine, ARunKilledDuringItsWaitLeavesItsRequestOnRecord) {
    Start(1200);
    QProcess killed;
    killed.start(QStringLiteral(HQ5N_QUERY),
                 {"--port", Port(), "--timeout", "5000", "--format", "json", "temperature"});
    for (int tries = 0; tries < 200 && sim->RequestsReceived() == 0; ++tries)
        QThread::msleep(25);
    ASSERT_EQ(sim->RequestsReceived(), 1) << "the request is out, the wait has begun";
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    const Outcome next = Query({"--port", Port(), "--timeout", "3000", "--format", "json", "pressure"});
    const Tally tally = Count(next.out);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.values + tally.errors, 1) << next.err.toStdString();
}

// The window's request goes on record before it is written, as the reader's does: killed in its
// two-second wait, it leaves the late reply (its working flow) no value of the next program's.
TEST_F(SimulatorLine, AWindowKilledDuringItsWaitLeavesItsRequestOnRecord) {
    Start(1200);
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(HQ5N_WINDOW_IN_WAIT), {Port()});
    ASSERT_TRUE(window.waitForReadyRead(20000)) << window.readAllStandardError().toStdString();
    for (int tries = 0; tries < 200 && sim->RequestsReceived() == 0; ++tries)
        QThread::msleep(25);
    ASSERT_EQ(sim->RequestsReceived(), 1) << "the request is out, the wait has begun";
    ::kill(static_cast<pid_t>(window.processId()), SIGKILL);
    ASSERT_TRUE(window.waitForFinished(10000));
    const Outcome next = Query({"--port", Port(), "--timeout", "3000", "--format", "json", "pressure"});
    const Tally tally = Count(next.out);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.values + tally.errors, 1) << next.err.toStdString();
}

TEST_F(SimulatorLine, APollOpensThePortAgainWhenItComesBack) {
    Start(0);
    QTemporaryDir dir;
    const QString link = dir.filePath("hq5n");
    ASSERT_TRUE(QFile::link(Port(), link));
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY),
               {"--port", link, "--format", "json", "--timeout", "200", "--interval", "50", "unit"});
    ASSERT_TRUE(poll.waitForReadyRead(10000));

    sim->Stop(); // the adapter is unplugged
    QByteArray out;
    while (!out.contains("port-closed") && poll.waitForReadyRead(10000))
        out += poll.readAllStandardOutput();
    ASSERT_TRUE(out.contains("port-closed")) << out.toStdString();

    Start(0); // and plugged in again, under the same name
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(Port(), link));
    out.clear();
    while (!out.contains("kg/m") && poll.waitForReadyRead(10000))
        out += poll.readAllStandardOutput();
    EXPECT_TRUE(out.contains("kg/m")) << "values again after the port came back";

    ::kill(static_cast<pid_t>(poll.processId()), SIGINT);
    ASSERT_TRUE(poll.waitForFinished(10000));
    const QString err = QString::fromUtf8(poll.readAllStandardError());
    EXPECT_EQ(err.count(" was lost"), 1) << err.toStdString();
    EXPECT_EQ(err.count(" is open again"), 1) << err.toStdString();
    EXPECT_EQ(poll.exitCode(), kExitSomeFailed);
}

class RawLine : public ::testing::Test {
  protected:
    Outcome Json(const QStringList& kinds, const QStringList& more = {}) {
        return Query(QStringList{"--port", QString::fromStdString(slave.Path()), "--format", "json"} + more +
                     kinds);
    }
    ScriptedSlave slave;
};

TEST_F(RawLine, AnExceptionForAnotherFunctionEndsTheWaitAsNoReplyOfOurs) {
    slave.Script({{Hex("01 84 01 82 C0")}});
    QElapsedTimer clock;
    clock.start();
    const Outcome run = Json({"unit"}, {"--timeout", "20000"});
    EXPECT_LT(clock.elapsed(), 10000) << "did not wait out the timeout";
    EXPECT_EQ(run.exitCode, kExitSomeFailed);
    const QJsonObject reading = QJsonDocument::fromJson(run.out.value(0).toUtf8()).object();
    EXPECT_EQ(reading["error_kind"].toString(), "bad-crc");
}

TEST_F(RawLine, FramesThatCannotBeToldFromAStaleOneAreErrors) {
    const Bytes twoReplies = Then(WithCrc("01 03 02 03 00"), WithCrc("01 03 02 07 00"));
    const struct {
        const char* name;
        Bytes reply;
        const char* kind;
    } rows[] = {
        {"a second frame behind the first", twoReplies, "two-devices"},
        {"a single value's reply to the all-values request", WithCrc("01 03 04 41 48 00 00"), "bad-crc"},
        {"a frame of another function", WithCrc("01 04 02 07 00"), "bad-crc"},
    };
    for (const auto& row : rows) {
        slave.Script({{row.reply}});
        const Outcome run = Json({row.name == rows[1].name ? "all" : "unit"}, {"--timeout", "300"});
        EXPECT_EQ(Count(run.out).values, 0) << row.name;
        EXPECT_EQ(QJsonDocument::fromJson(run.out.value(0).toUtf8()).object()["error_kind"].toString(),
                  row.kind)
            << row.name;
    }
}

// Two transmitters at one address, the second answering each request some time after the first:
// whatever the time between them, no reading is a value and every one says why, naming both
// devices' values.
TEST(TwoDevicesAtOneAddress, NoReadingIsAValueAndEachSaysSo) {
    for (const int gapMs : {0, 15, 60, 200, 500}) {
        SCOPED_TRACE("second answer " + std::to_string(gapMs) + " ms after the first");
        SharedAddressBus bus({{1, 0ms, KnownValues()}, {1, std::chrono::milliseconds(gapMs), OtherValues()}});
        const Outcome run = Query({"--port", QString::fromStdString(bus.Path()), "--format", "json",
                                   "--interval", "0", "--count", "3", "temperature", "pressure"});
        const Tally tally = Count(run.out);
        EXPECT_EQ(tally.values, 0);
        EXPECT_EQ(tally.errors, 6);
        for (const QString& line : run.out) {
            const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
            EXPECT_EQ(reading["error_kind"].toString(), "two-devices") << line.toStdString();
            EXPECT_TRUE(reading["error"].toString().contains("工位号1")) << line.toStdString();
        }
        const QJsonObject first = QJsonDocument::fromJson(run.out.value(0).toUtf8()).object();
        EXPECT_EQ(first["answers"].toArray(),
                  QJsonDocument::fromJson(R"([{"temperature":-10},{"temperature":55}])").array())
            << run.out.value(0).toStdString();
        EXPECT_EQ(run.exitCode, kExitSomeFailed);
    }
}

// Stray bytes between frames, as cheap auto-direction adapters make them: a byte some
// milliseconds after each reply is waited out before the next request, and noise followed by a
// silence is a frame of its own, thrown away, with the reply behind it read alone.
TEST(StrayBytes, TheSilencesBetweenFramesAreKeptAndEveryReadingIsGood) {
    const struct {
        const char* name;
        std::vector<SharedAddressBus::Device> devices;
    } rows[] = {
        // The transmitter answers once the request has crossed the line and it has turned round.
        {"a stray byte glued to each reply", {{1, 10ms, KnownValues()}, {1, 0ms, {}, {0xFF}}}},
        {"a stray byte glued in front of each reply", {{1, 10ms, {}, {0xFF}}, {1, 0ms, KnownValues()}}},
        {"a stray byte 2 ms after each reply", {{1, 10ms, KnownValues()}, {1, 2ms, {}, {0x00}}}},
        {"a stray byte 5 ms after each reply", {{1, 10ms, KnownValues()}, {1, 5ms, {}, {0xFF}}}},
        {"a stray byte 9 ms after each reply", {{1, 10ms, KnownValues()}, {1, 9ms, {}, {0x00}}}},
        {"noise, a silence, then the reply", {{1, 0ms, {}, {0xFF, 0x7E, 0x00}}, {1, 15ms, KnownValues()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SharedAddressBus bus(row.devices);
        const Outcome run = Query({"--port", QString::fromStdString(bus.Path()), "--format", "json",
                                   "--interval", "0", "--count", "10", "temperature", "unit"});
        const Tally tally = Count(run.out);
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_EQ(tally.values + tally.errors, 20);
        if (row.devices.front().noise.size() < 2) {
            // A byte behind the reply or in front of it, glued to it or not, is thrown away.
            EXPECT_EQ(tally.values, 20) << run.out.join('\n').toStdString() << run.err.toStdString();
        } else {
            // On a machine this busy (the sanitizers, every test at once) the reader may be woken
            // only once the noise has joined the reply in the driver, where nothing tells when each
            // came: that reading fails, safely, as bad-crc. Without the silences kept, nearly every
            // reading failed.
            EXPECT_GE(tally.values, 18) << run.out.join('\n').toStdString() << run.err.toStdString();
        }
    }
}

// On a bus, a reply from one station says nothing of what another still owes: a slow station's
// late reply must not be taken for its next request's because a fast station answered meanwhile.
TEST(LateStationOnABus, ItsLateReplyIsNeverItsNextReadingsValue) {
    for (const int delayMs : {320, 350, 400}) {
        SCOPED_TRACE("station 3 answers after " + std::to_string(delayMs) + " ms");
        SharedAddressBus bus(
            {{1, 0ms, KnownValues()}, {3, std::chrono::milliseconds(delayMs), KnownValues()}});
        const Outcome run =
            Query({"--port", QString::fromStdString(bus.Path()), "--format", "json", "--station", "1,3",
                   "--timeout", "300", "--interval", "0", "--count", "8", "temperature", "pressure"});
        const Tally tally = Count(run.out);
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_GE(tally.values, 16) << "station 1 is read every time";
    }
}

// Station 0 is answered by every transmitter of a bus: with two of them, by two.
TEST(TwoDevicesAtOneAddress, StationZeroOnABusOfTwo) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}, {2, 60ms, OtherValues()}});
    const Outcome run = Query({"--port", QString::fromStdString(bus.Path()), "--format", "json", "--station",
                               "0", "--interval", "0", "--count", "4", "instant-flow"});
    EXPECT_EQ(Count(run.out).values, 0);
    ASSERT_EQ(run.out.size(), 4);
    for (const QString& line : run.out)
        EXPECT_EQ(QJsonDocument::fromJson(line.toUtf8()).object()["error_kind"].toString(), "two-devices")
            << line.toStdString();
}

// A single reading has nothing after it that a second answer could spoil, and does not wait for one;
// a poll of one transmitter listens once and keeps its pace.
TEST(TwoDevicesAtOneAddress, ASingleTransmitterIsReadAtFullPace) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    QElapsedTimer clock;
    clock.start();
    const Outcome once = Query({"--port", QString::fromStdString(bus.Path()), "--format", "json", "all"});
    EXPECT_LT(clock.elapsed(), 1500) << "a single reading waited out its timeout";
    EXPECT_EQ(Count(once.out).values, 1);
    const Outcome poll = Query({"--port", QString::fromStdString(bus.Path()), "--format", "json",
                                "--interval", "0", "--count", "20", "temperature", "pressure", "all"});
    const Tally tally = Count(poll.out);
    EXPECT_EQ(tally.values, 60);
    EXPECT_EQ(tally.wrong, 0);
}

// The window's notice and the reader's error are one table's words: the same bytes, the same text.
// A line of its own for each reply, so that no request a row left unanswered makes the next in doubt.
TEST(SameBytes, TheReaderSaysWhatTheWindowSays) {
    const struct {
        const char* name;
        Bytes reply;
    } rows[] = {
        {"a bad CRC", Hex("01 03 02 07 00 00 00")},
        {"another station", WithCrc("02 03 02 07 00")},
        {"an exception", WithCrc("01 83 02")},
        {"half a reply", Hex("01 03 02")},
    };
    for (const auto& row : rows) {
        hq5n::protocol::RequestLedger ledger;
        ledger.Sent(hq5n::protocol::MakeRequest(hq5n::protocol::QK_UNIT, 1),
                    hq5n::protocol::RequestLedger::Clock::now());
        const std::string window(hq5n::dialog::DecodeReply(hq5n::protocol::QK_UNIT, row.reply.data(),
                                                           static_cast<int>(row.reply.size()), ledger, {})
                                     .errorText);
        ScriptedSlave slave;
        slave.Script({{row.reply}});
        // Time enough for a loaded machine's slave to answer: only half a reply waits it out.
        const Outcome run = Query({"--port", QString::fromStdString(slave.Path()), "--format", "json",
                                   "--timeout", "1000", "unit"});
        const QJsonObject reading = QJsonDocument::fromJson(run.out.value(0).toUtf8()).object();
        EXPECT_FALSE(window.empty()) << row.name;
        EXPECT_EQ(reading["error"].toString().toStdString(), window) << row.name;
    }
}

TEST_F(RawLine, AReplyFromAnotherStationIsNoValueUnlessStationZeroWasAsked) {
    const Bytes station2 = WithCrc("02 03 02 07 00");
    slave.Script({{station2}});
    const Outcome asked1 = Json({"unit"});
    EXPECT_EQ(asked1.exitCode, kExitSomeFailed);
    EXPECT_EQ(QJsonDocument::fromJson(asked1.out.value(0).toUtf8()).object()["error_kind"].toString(),
              "wrong-station");
    slave.Script({{station2}});
    const Outcome asked0 = Json({"unit"}, {"--station", "0"});
    EXPECT_EQ(asked0.exitCode, kExitOk) << asked0.err.toStdString();
    EXPECT_EQ(Count(asked0.out).values, 1);
}

// A program that had the device open before the reader: every reading while it holds it is in-use,
// naming it, whatever came back; only the first request, sent while it was being looked for, goes
// out; and the line is used again once it has let go.
class HeldLine : public RawLine {
  protected:
    void SetUp() override {
        // Another process than the one at the far end: holding both ends, this one relays the line.
        holder.start(
            "sh", {"-c", "exec 3<>\"$0\"; echo held; exec sleep 60", QString::fromStdString(slave.Path())});
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        holderName = QStringLiteral(" (process %1)").arg(holder.processId());
    }
    void TearDown() override { LetGo(); }
    void LetGo() {
        holder.kill();
        holder.waitForFinished();
    }
    QProcess holder;
    QString holderName;
};

TEST_F(HeldLine, ReadingsAreInUseAndItGetsNoRequestsUntilItLetsGo) {
    const Bytes reply = WithCrc("01 03 02 07 00");
    slave.Script({{reply}, {reply}, {reply}, {reply}});
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", QString::fromStdString(slave.Path()), "--format",
                                            "json", "--interval", "400", "--count", "5", "unit"});
    QStringList held;
    while (held.size() < 2 && poll.waitForReadyRead(10000))
        while (poll.canReadLine())
            held << QString::fromUtf8(poll.readLine());
    ASSERT_GE(held.size(), 2);
    const int requestsWhileHeld = slave.Requests();
    LetGo();
    ASSERT_TRUE(poll.waitForFinished(10000));
    for (const QString& line : held.mid(0, 2)) {
        const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(reading["error_kind"].toString(), "in-use");
        EXPECT_TRUE(reading["error"].toString().contains(holderName)) << line.toStdString();
        EXPECT_FALSE(reading.contains("values"));
    }
    EXPECT_EQ(requestsWhileHeld, 1) << "the other program's line is not written to again";
    const QStringList rest = QString::fromUtf8(poll.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rest.isEmpty());
    const QJsonObject last = QJsonDocument::fromJson(rest.last().toUtf8()).object();
    EXPECT_FALSE(last.contains("error")) << "free again once the other program let go";
    EXPECT_TRUE(last["values"].toObject().contains("unit"));
}

// A scan would write to every address of the other program's line: it stops and says why.
TEST_F(HeldLine, AScanStopsAtOnce) {
    const Outcome run = Query(
        {"--port", QString::fromStdString(slave.Path()), "--scan", "--baud", "9600", "--station", "1-20"});
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_TRUE(run.err.contains("Another program is using the serial port") && run.err.contains(holderName))
        << run.err.toStdString();
    EXPECT_LE(slave.Requests(), 1);
}

TEST_F(RawLine, AStuckLineFailsTheSendAndLeavesNothingToGoOutLater) {
    // Output suspended, as by a peer's XOFF or a wedged adapter, for the first reading only.
    // Suspended from outside, then let go: a program holding the device would keep the reader out.
    int line = ::open(slave.Path().c_str(), O_RDWR | O_NOCTTY);
    tcflow(line, TCOOFF);
    ::close(line);
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", QString::fromStdString(slave.Path()), "--format",
                                            "json", "--interval", "1500", "--count", "3", "unit"});
    ASSERT_TRUE(poll.waitForReadyRead(10000));
    const QJsonObject first = QJsonDocument::fromJson(poll.readLine()).object();
    EXPECT_EQ(first["error_kind"].toString(), "port-failed");
    // Let go from outside too: the reading after it cannot trust the line, the next one can.
    line = ::open(slave.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcflow(line, TCOON);
    ::close(line);
    const Bytes reply = WithCrc("01 03 02 07 00");
    slave.Script({{reply}, {reply}});
    ASSERT_TRUE(poll.waitForFinished(10000));
    const QStringList rest = QString::fromUtf8(poll.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(QJsonDocument::fromJson(rest.value(0).toUtf8()).object()["error_kind"].toString(), "in-use");
    EXPECT_EQ(Count(rest).values, 1);
    EXPECT_EQ(slave.Requests(), 2) << "the unsent frame did not go out glued to the next one";
}

TEST_F(RawLine, BytesBeforeTheRequestAreThrownAwayAndTraced) {
    const Bytes reply = WithCrc("01 03 02 07 00");
    slave.Script({{reply}, {reply}});
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", QString::fromStdString(slave.Path()), "--format",
                                            "json", "--interval", "500", "--count", "2", "--trace", "unit"});
    ASSERT_TRUE(poll.waitForReadyRead(10000)) << "the first reading is in";
    // Another master's exchange, cut off mid-reply, between two of our requests.
    slave.Send(Hex("01 03 22 41 48 00 00 41"));
    ASSERT_TRUE(poll.waitForFinished(10000));
    EXPECT_EQ(poll.exitCode(), kExitOk);
    EXPECT_EQ(Count(QString::fromUtf8(poll.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)).values,
              2);
    // The frames, without the poll's closing summary.
    QStringList trace = QString::fromUtf8(poll.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    trace.removeIf([](const QString& line) { return line.startsWith("hq5n-query: station "); });
    ASSERT_EQ(trace.size(), 5) << trace.join('\n').toStdString();
    EXPECT_TRUE(trace[0].endsWith(" > 01 03 00 20 00 01 85 C0")) << trace[0].toStdString();
    EXPECT_TRUE(trace[1].endsWith(" < " + QString::fromStdString(ToHex(reply)))) << trace[1].toStdString();
    EXPECT_TRUE(trace[2].endsWith(" < 01 03 22 41 48 00 00 41 (discarded)")) << trace[2].toStdString();
    EXPECT_TRUE(trace[3].endsWith(" > 01 03 00 20 00 01 85 C0")) << trace[3].toStdString();
    EXPECT_TRUE(QDateTime::fromString(trace[0].section(' ', 0, 0), Qt::ISODateWithMs).isValid());
}

} // namespace
