// hq5n-query on the lines people have rather than a clean pseudo-terminal: an adapter that echoes
// what it sends, a device that times its frames, a name typed with blanks around it.

#include "cli/exit_codes.h"
#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/pseudo_terminal.h"
#include "support/query_program.h"
#include "support/scripted_slave.h"
#include "support/socat_relay.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

using namespace hq5n::cli;
using namespace hq5n::sim;

namespace {

QJsonObject Reading(const Outcome& run, int line = 0) {
    return QJsonDocument::fromJson(run.out.value(line).toUtf8()).object();
}

std::unique_ptr<PtyServer> Simulator(int baud, bool echo, bool strictGap) {
    SimulatorSettings settings;
    settings.fixed = KnownValues();
    settings.baud = baud;
    settings.paced = true; // replies end when the line says, not when the pseudo-terminal does
    settings.echo = echo;
    settings.strictGap = strictGap;
    settings.slave.stations = {1, 2};
    auto sim = std::make_unique<PtyServer>(settings);
    sim->Start();
    return sim;
}

TEST(RealLine, AnEchoingAdapterReadsEveryValueAndTracesItsEcho) {
    const auto sim = Simulator(9600, true, false);
    const Outcome run = Query({"--port", QString::fromStdString(sim->DevicePath()), "--format", "json",
                               "--trace", "--interval", "0", "--count", "3", "all", "unit"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 6);
    for (int line = 0; line < 6; ++line)
        EXPECT_FALSE(Reading(run, line).contains("error")) << run.out[line].toStdString();
    EXPECT_EQ(Reading(run)["values"].toObject()["pressure"].toDouble(), 101.325);
    EXPECT_EQ(run.err.count(" < 01 03 00 00 00 11 85 C6 (echo)"), 3) << run.err.toStdString();
}

TEST(RealLine, ABrokenEchoIsACollisionNeverAValue) {
    const Bytes reply = WithCrc("01 03 02 07 00");
    const struct {
        const char* name;
        Bytes received;
    } rows[] = {
        {"cut off by another sender", Then(Hex("01 03 00 20 00 7E"), reply)},
        {"one byte hit by noise", Then(Hex("01 03 00 20 00 01 85 C1"), reply)},
        {"half of it and no more", Hex("01 03 00 20")},
    };
    for (const auto& row : rows) {
        ScriptedSlave slave;
        slave.Script({{row.received}});
        const Outcome run = Query(
            {"--port", QString::fromStdString(slave.Path()), "--format", "json", "--timeout", "300", "unit"});
        EXPECT_EQ(run.exitCode, kExitSomeFailed) << row.name;
        EXPECT_EQ(Reading(run)["error_kind"].toString(), "collision") << row.name;
        EXPECT_FALSE(Reading(run).contains("values")) << row.name;
    }
}

TEST(RealLine, EveryRequestWaitsOutTheSilenceThatEndsTheFrameBeforeIt) {
    // A device that times its frames takes a request that comes too soon after a reply as the
    // reply's tail: every one of them would go unanswered. Two stations, as on a bus, so that no
    // wait of the reader's own falls between a reply and the next request.
    for (const int baud : {9600, 4800}) {
        SCOPED_TRACE(baud);
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(echo ? "echoing adapter" : "plain adapter");
            const auto sim = Simulator(baud, echo, true);
            const Outcome run = Query({"--port", QString::fromStdString(sim->DevicePath()), "--baud",
                                       QString::number(baud), "--station", "1,2", "--format", "json",
                                       "--interval", "0", "--count", "4", "unit", "temperature"});
            EXPECT_EQ(run.exitCode, kExitOk) << run.out.join('\n').toStdString();
            EXPECT_EQ(run.out.size(), 16);
            EXPECT_EQ(sim->RequestsMerged(), 0);
        }
    }
}

TEST(RealLine, BlanksAroundAPortNameAreTyping) {
    const auto sim = Simulator(9600, false, false);
    const Outcome run =
        Query({"--port", QString::fromStdString(" " + sim->DevicePath() + "\t"), "--format", "json", "unit"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    EXPECT_EQ(Reading(run)["values"].toObject()["unit"].toString(), "kg/m");
}

// The kernel's console and the terminal the reader runs in are refused before they are opened or
// set: nothing reaches them. The console is the machine's own, so the test shows the reader a
// console list of its own making, in a mount namespace of its own.
TEST(RealLine, TheConsoleAndTheOwnTerminalAreNoPorts) {
    const PseudoTerminal console = OpenPseudoTerminal();
    struct stat device {};
    ASSERT_EQ(::stat(console.path.c_str(), &device), 0);
    QTemporaryDir dir;
    QFile list(dir.filePath("consoles"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QStringLiteral("ttyS0                -W- (EC p a)    %1:%2\n")
                   .arg(major(device.st_rdev))
                   .arg(minor(device.st_rdev))
                   .toUtf8());
    list.close();
    QProcess probe;
    probe.start("unshare", {"--mount", "--propagation", "private", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here (needs root)";

    QProcess reader;
    reader.start("unshare",
                 {"--mount", "--propagation", "private", "sh", "-c",
                  "mount --bind \"$0\" /proc/consoles && exec \"$@\"", list.fileName(),
                  QStringLiteral(HQ5N_QUERY), "--port", QString::fromStdString(console.path), "unit"});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.exitCode(), kExitPort);
    EXPECT_TRUE(QString::fromUtf8(reader.readAllStandardError()).contains("is the system console"));

    // The reader in a session whose terminal is a pseudo-terminal, as in an SSH login.
    const PseudoTerminal own = OpenPseudoTerminal();
    for (const std::string& port : {own.path, std::string("/dev/tty")}) {
        SCOPED_TRACE(port);
        QProcess session;
        session.setChildProcessModifier([&own] {
            setsid();
            ioctl(own.slave, TIOCSCTTY, 0);
            dup2(own.slave, STDIN_FILENO);
        });
        session.start(QStringLiteral(HQ5N_QUERY), {"--port", QString::fromStdString(port), "unit"});
        ASSERT_TRUE(session.waitForFinished(10000));
        EXPECT_EQ(session.exitCode(), kExitPort);
        EXPECT_TRUE(QString::fromUtf8(session.readAllStandardError())
                        .contains("is the terminal this program runs in"));
    }
    for (const PseudoTerminal& pty : {console, own}) {
        pollfd written = {pty.master, POLLIN, 0};
        EXPECT_EQ(::poll(&written, 1, 0), 0) << "nothing was written onto it";
        termios line{};
        tcgetattr(pty.slave, &line);
        EXPECT_EQ(cfgetospeed(&line), B38400) << "its settings are as they were";
        for (const int fd : {pty.master, pty.slave})
            ::close(fd);
    }
}

// The common virtual serial port on Linux: socat holds both ends of its pseudo-terminal and relays
// it, here to the simulator's.
TEST(RealLine, ASocatVirtualPortIsAccepted) {
    const auto sim = Simulator(9600, false, false);
    const SocatRelay socat(sim->DevicePath());
    ASSERT_TRUE(socat.Ready()) << "socat is installed and running";
    const Outcome run = Query({"--port", socat.Port(), "--format", "json", "all"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    EXPECT_EQ(Reading(run)["values"].toObject()["temperature"].toDouble(), -10);
}

// A program that opens the port while the reader polls it, as root does past the exclusive mode:
// every reading it could have spoiled is in-use, naming it, and the readings after it are good.
TEST(RealLine, AProgramThatOpensThePortLaterIsNamedAndNothingItCouldSpoilIsShown) {
    const auto sim = Simulator(9600, false, false);
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", QString::fromStdString(sim->DevicePath()), "--format",
                                            "json", "--interval", "300", "--count", "12", "temperature"});
    ASSERT_TRUE(poll.waitForReadyRead(10000));
    // Another program holds the device until two readings have said so, then lets it go.
    QProcess later;
    later.start("sh",
                {"-c", "exec 3<>\"$0\"; echo held; read done", QString::fromStdString(sim->DevicePath())});
    ASSERT_TRUE(later.waitForReadyRead(10000));
    QString out;
    for (int i = 0; i < 100 && out.count("\"in-use\"") < 2 && poll.state() == QProcess::Running; ++i) {
        poll.waitForReadyRead(200);
        out += QString::fromUtf8(poll.readAllStandardOutput());
    }
    later.write("\n");
    later.closeWriteChannel();
    ASSERT_TRUE(later.waitForFinished(10000));
    ASSERT_TRUE(poll.waitForFinished(20000));
    out += QString::fromUtf8(poll.readAllStandardOutput());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 12);
    int inUse = 0;
    for (const QString& line : lines) {
        const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
        if (reading["error_kind"] == "in-use") {
            ++inUse;
            EXPECT_TRUE(reading["error"].toString().contains(QStringLiteral("同时被其他程序使用")));
        } else {
            EXPECT_EQ(reading["values"].toObject()["temperature"].toDouble(), -10) << line.toStdString();
        }
    }
    EXPECT_GE(inUse, 2) << "every reading while it holds the device";
    EXPECT_LE(inUse, 6);
    EXPECT_FALSE(QJsonDocument::fromJson(lines.last().toUtf8()).object().contains("error")) << "alone again";
}

} // namespace
