// hq5n-query through a serial device server: ser2net in front of the simulated transmitter, and
// servers that accept and then misbehave.

#include "cli/exit_codes.h"
#include "protocol/crc16.h"
#include "protocol/exchange_texts.h"
#include "sim/pty_server.h"
#include "sim/slave_reply.h"
#include "sim/value_block.h"
#include "support/frames.h"
#include "support/known_values.h"
#include "support/loopback_server.h"
#include "support/query_program.h"
#include "support/ser2net_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

using namespace hq5n::cli;
using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

class SerialServerTest : public ::testing::Test {
  protected:
    void Serve(int baud) {
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        settings.baud = baud;
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
        server = std::make_unique<Ser2net>(sim->DevicePath());
    }

    std::unique_ptr<PtyServer> sim;
    std::unique_ptr<Ser2net> server;
};

QJsonObject Values(const Outcome& run) {
    return run.out.isEmpty() ? QJsonObject()
                             : QJsonDocument::fromJson(run.out[0].toUtf8()).object()["values"].toObject();
}

TEST_F(SerialServerTest, BothModesReadTheTransmittersValues) {
    Serve(9600);
    for (const QString& port : {server->Raw(), server->Rfc2217()}) {
        SCOPED_TRACE(port.toStdString());
        ASSERT_TRUE(server->WaitUntilDeviceFree());
        const Outcome run = Query({"--port", port, "--format", "json", "all"});
        EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
        const QJsonObject values = Values(run);
        EXPECT_EQ(values["instant-flow"].toDouble(), 12.5);
        EXPECT_EQ(values["pressure"].toDouble(), 101.325);
        EXPECT_EQ(values["unit"].toString(), "kg/m");
    }
}

// The transmitter listens at 4800: only RFC 2217 can set the remote port to it; over raw TCP the
// server's own 9600 holds whatever --baud says.
TEST_F(SerialServerTest, OnlyRfc2217SetsTheRemoteSpeed) {
    Serve(4800);
    const Outcome set = Query({"--port", server->Rfc2217(), "--baud", "4800", "--format", "json", "unit"});
    EXPECT_EQ(set.exitCode, kExitOk) << set.err.toStdString();
    EXPECT_EQ(Values(set)["unit"].toString(), "kg/m");
    for (const QString& port : {server->Raw(), server->Rfc2217()}) {
        const QStringList baud = port == server->Raw() ? QStringList{"--baud", "4800"} : QStringList{};
        ASSERT_TRUE(server->WaitUntilDeviceFree());
        const Outcome unheard = Query(QStringList{"--port", port, "--timeout", "300", "unit"} + baud);
        EXPECT_EQ(unheard.exitCode, kExitSomeFailed) << port.toStdString();
        EXPECT_TRUE(unheard.err.contains("No response from the transmitter!")) << unheard.err.toStdString();
    }
}

// The server restarts mid-poll: the reader says the port went away, connects again and reads on.
TEST_F(SerialServerTest, ADroppedConnectionIsAPortGoneAndComesBack) {
    Serve(9600);
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", server->Raw(), "--format", "json", "--timeout", "300",
                                            "--interval", "200", "unit"});
    ASSERT_TRUE(poll.waitForReadyRead(5000));
    server->Stop();
    QString err;
    for (int i = 0; i < 50 && !err.contains(" was lost"); ++i) {
        poll.waitForReadyRead(200);
        err += QString::fromUtf8(poll.readAllStandardError());
    }
    ASSERT_TRUE(err.contains(" was lost")) << err.toStdString();
    server->Start();
    QString out;
    for (int i = 0; i < 50 && out.count("kg/m") < 3; ++i) {
        poll.waitForReadyRead(200);
        out += QString::fromUtf8(poll.readAllStandardOutput());
    }
    poll.terminate();
    ASSERT_TRUE(poll.waitForFinished(5000));
    err += QString::fromUtf8(poll.readAllStandardError());
    EXPECT_TRUE(err.contains(server->Raw() + " was lost")) << err.toStdString();
    EXPECT_TRUE(err.contains(server->Raw() + " is open again")) << err.toStdString();
    EXPECT_TRUE(out.contains("port-closed")) << out.toStdString();
    EXPECT_GE(out.count("kg/m"), 3) << out.toStdString();
}

// A scan through a serial device server: RFC 2217 sets each speed on the server's port, so the
// transmitter is found at its own; a raw port runs at the server's speed, and the scan says so.
TEST_F(SerialServerTest, AScanThroughAServerSetsEachSpeedOrSaysItCannot) {
    Serve(4800);
    ASSERT_TRUE(server->WaitUntilDeviceFree());
    const Outcome telnet =
        Query({"--port", server->Rfc2217(), "--scan", "--station", "1-2", "--format", "json"});
    EXPECT_EQ(telnet.exitCode, kExitOk) << telnet.err.toStdString();
    ASSERT_EQ(telnet.out.size(), 1) << telnet.err.toStdString();
    const QJsonObject found = QJsonDocument::fromJson(telnet.out[0].toUtf8()).object();
    EXPECT_EQ(found["station"].toInt(), 1);
    EXPECT_EQ(found["baud"].toInt(), 4800);

    ASSERT_TRUE(server->WaitUntilDeviceFree());
    const Outcome raw = Query({"--port", server->Raw(), "--scan", "--station", "1-2", "--format", "json"});
    EXPECT_TRUE(raw.err.contains(
        "is a raw network port, which runs at the server's speed: scanned at that speed only"))
        << raw.err.toStdString();
    // ser2net's raw port runs at 9600 bit/s, where this transmitter does not listen.
    EXPECT_EQ(raw.exitCode, kExitSomeFailed) << raw.err.toStdString();
    EXPECT_TRUE(raw.out.isEmpty()) << raw.out.join('\n').toStdString();
}

// A gateway that starts before its serial server waits for it as for one that went away: it says
// so once, tries each round, and reads once the server is there.
TEST_F(SerialServerTest, AGatewayStartedBeforeItsServerWaitsForIt) {
    Serve(9600);
    server->Stop();
    QProcess poll;
    poll.start(QStringLiteral(HQ5N_QUERY), {"--port", server->Raw(), "--format", "json", "--timeout", "300",
                                            "--interval", "200", "unit"});
    QString out, err;
    for (int i = 0; i < 50 && out.count("port-closed") < 3; ++i) {
        poll.waitForReadyRead(200);
        out += QString::fromUtf8(poll.readAllStandardOutput());
        err += QString::fromUtf8(poll.readAllStandardError());
    }
    server->Start();
    for (int i = 0; i < 50 && out.count("kg/m") < 3; ++i) {
        poll.waitForReadyRead(200);
        out += QString::fromUtf8(poll.readAllStandardOutput());
    }
    poll.terminate();
    ASSERT_TRUE(poll.waitForFinished(5000));
    err += QString::fromUtf8(poll.readAllStandardError());
    EXPECT_EQ(poll.exitCode(), kExitSomeFailed) << err.toStdString();
    EXPECT_EQ(err.count("opened again every round"), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(server->Raw() + " is open again")) << err.toStdString();
    EXPECT_GE(out.count("port-closed"), 3) << out.toStdString();
    EXPECT_GE(out.count("kg/m"), 3) << out.toStdString();
}

// Servers that accept the connection and then do not behave as a serial line with a transmitter.
// A Modbus TCP gateway of the test's own in front of the simulator's transmitter: each request's
// header (transaction, protocol, length, unit) taken apart here, the unit and PDU answered as the
// transmitter answers the RTU frame they make, and the reply sent with the request's transaction,
// `answer` deciding what becomes of it.
struct GatewayRequest {
    std::uint16_t transaction;
    std::vector<std::uint8_t> mbapReply; // the transmitter's reply, as the gateway would send it
};
using GatewayScript = std::function<void(LoopbackConnection&, const GatewayRequest&, int)>;

LoopbackServer Gateway(GatewayScript answer, int requests) {
    return LoopbackServer([answer = std::move(answer), requests](LoopbackConnection& client) {
        for (int n = 0; n < requests; ++n) {
            const std::vector<std::uint8_t> request = client.ReceiveAtLeast(12, 3000);
            if (request.size() < 12)
                return;
            const std::uint16_t transaction = static_cast<std::uint16_t>(request[0] << 8 | request[1]);
            // Unit and PDU as the serial line carries them, with their CRC.
            Bytes rtu(request.begin() + 6, request.end());
            rtu.resize(rtu.size() + 2);
            PlaceCrc(rtu);
            const Bytes reply = SlaveReply(rtu, EncodeValueBlock(ValuesAt(0, KnownValues())), {});
            std::vector<std::uint8_t> mbap = {
                request[0], request[1], 0, 0, 0, static_cast<std::uint8_t>(reply.size() - 2)};
            mbap.insert(mbap.end(), reply.begin(), reply.end() - 2);
            answer(client, {transaction, mbap}, n);
        }
        // Open until the reader leaves.
        client.ReceiveAtLeast(1, 3000);
    });
}

QJsonObject Reading(const QString& line) { return QJsonDocument::fromJson(line.toUtf8()).object(); }

// The reader reads the transmitters behind a Modbus TCP gateway: its values, a late reply to an
// earlier transaction never taken for the current one, the gateway's exceptions read as what they
// mean, and a gateway that speaks no Modbus TCP a port gone, never a value.
TEST(ModbusTcpGateway, ValuesOnlyFromTheirOwnTransaction) {
    {
        LoopbackServer gateway = Gateway([](LoopbackConnection& client, const GatewayRequest& request,
                                            int) { client.Send(request.mbapReply); },
                                         1);
        const Outcome run = Query(
            {"--port", QString::fromStdString(gateway.Address("modbus-tcp")), "--format", "json", "all"});
        EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
        ASSERT_EQ(run.out.size(), 1) << run.err.toStdString();
        EXPECT_EQ(Values(run)["pressure"].toDouble(), 101.325);
        EXPECT_EQ(Values(run)["unit"].toString(), "kg/m");
    }
    {
        // Each reply held back and sent during the next request's wait: with the next transaction's
        // number it would be taken, with its own it never is.
        std::vector<std::uint8_t> held;
        LoopbackServer gateway = Gateway(
            [&held](LoopbackConnection& client, const GatewayRequest& request, int) {
                if (!held.empty())
                    client.Send(held);
                held = request.mbapReply;
            },
            4);
        const Outcome run =
            Query({"--port", QString::fromStdString(gateway.Address("modbus-tcp")), "--format", "json",
                   "--timeout", "300", "temperature", "pressure", "temperature", "pressure"});
        ASSERT_EQ(run.out.size(), 4) << run.err.toStdString();
        for (const QString& line : run.out) {
            EXPECT_FALSE(Reading(line).contains("values")) << line.toStdString();
            EXPECT_EQ(Reading(line)["error_kind"].toString(), "no-response") << line.toStdString();
        }
    }
    const struct {
        const char* name;
        std::vector<std::uint8_t> pdu; // the gateway's answer, its header added below
        const char* errorKind;
        const char* text;
    } rows[] = {
        {"no path to the unit", {0x83, 0x0A}, "exception", kGatewayPathText},
        {"the unit did not answer", {0x83, 0x0B}, "exception", kGatewayTargetText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer gateway = Gateway(
            [&row](LoopbackConnection& client, const GatewayRequest& request, int) {
                std::vector<std::uint8_t> mbap(request.mbapReply.begin(), request.mbapReply.begin() + 7);
                mbap[5] = static_cast<std::uint8_t>(row.pdu.size() + 1);
                mbap.insert(mbap.end(), row.pdu.begin(), row.pdu.end());
                client.Send(mbap);
            },
            1);
        const Outcome run = Query({"--port", QString::fromStdString(gateway.Address("modbus-tcp")),
                                   "--format", "json", "temperature"});
        ASSERT_EQ(run.out.size(), 1) << run.err.toStdString();
        EXPECT_EQ(Reading(run.out[0])["error_kind"].toString(), row.errorKind) << run.out[0].toStdString();
        EXPECT_EQ(Reading(run.out[0])["error"].toString(), QString::fromUtf8(row.text))
            << run.out[0].toStdString();
        EXPECT_EQ(Reading(run.out[0])["exception_code"].toInt(), row.pdu[1]);
    }
    {
        // Protocol 1 in the header: no Modbus TCP.
        LoopbackServer gateway = Gateway(
            [](LoopbackConnection& client, const GatewayRequest& request, int) {
                std::vector<std::uint8_t> broken = request.mbapReply;
                broken[3] = 1;
                client.Send(broken);
                client.ReceiveAtLeast(1000, 1000);
            },
            1);
        const Outcome run = Query({"--port", QString::fromStdString(gateway.Address("modbus-tcp")),
                                   "--format", "json", "temperature"});
        ASSERT_EQ(run.out.size(), 1) << run.err.toStdString();
        EXPECT_EQ(Reading(run.out[0])["error_kind"].toString(), "port-closed") << run.out[0].toStdString();
    }
}

// What a gateway's TCP stream does to its frames: a reply in two pieces is read whole; a late reply
// cut across the next request's wait keeps the stream framed, and is no one's value; another unit's
// reply is no value; a stray byte in the stream gives the connection up, never a value.
TEST(ModbusTcpGateway, CutFramesStrayBytesAndOtherUnitsAreNeverAnothersValue) {
    using namespace std::chrono_literals;
    const auto halves = [](const std::vector<std::uint8_t>& frame) {
        return std::pair(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 5),
                         std::vector<std::uint8_t>(frame.begin() + 5, frame.end()));
    };
    std::vector<std::uint8_t> rest; // of a late reply cut in two
    const struct {
        const char* name;
        GatewayScript script;
        std::vector<const char*> errorKinds; // of each reading: "" for values, "?" for any error
    } rows[] = {
        {"a reply in two pieces",
         [&](LoopbackConnection& client, const GatewayRequest& request, int) {
             const auto [first, second] = halves(request.mbapReply);
             client.Send(first);
             std::this_thread::sleep_for(100ms);
             client.Send(second);
         },
         {"", ""}},
        {"a late reply cut across the next request's wait",
         [&](LoopbackConnection& client, const GatewayRequest& request, int n) {
             if (n == 0) {
                 std::this_thread::sleep_for(450ms); // past the reading's 300 ms
                 const auto [first, second] = halves(request.mbapReply);
                 client.Send(first);
                 rest = second;
                 return;
             }
             client.Send(rest);
             client.Send(request.mbapReply);
         },
         {"no-response", ""}},
        {"another unit's reply",
         [](LoopbackConnection& client, const GatewayRequest& request, int) {
             std::vector<std::uint8_t> other = request.mbapReply;
             other[6] = 2;
             client.Send(other);
         },
         {"wrong-station", "wrong-station"}},
        {"a stray byte before a reply",
         [](LoopbackConnection& client, const GatewayRequest& request, int) {
             std::vector<std::uint8_t> stray = {0x00};
             stray.insert(stray.end(), request.mbapReply.begin(), request.mbapReply.end());
             client.Send(stray);
         },
         // The port opened again finds this one-connection gateway busy with the first.
         {"port-closed", "?"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer gateway = Gateway(row.script, 2);
        const Outcome run = Query({"--port", QString::fromStdString(gateway.Address("modbus-tcp")),
                                   "--format", "json", "--timeout", "300", "temperature", "pressure"});
        ASSERT_EQ(run.out.size(), 2) << run.err.toStdString();
        const char* const kinds[] = {"temperature", "pressure"};
        for (std::size_t i = 0; i < 2; ++i) {
            const QJsonObject reading = Reading(run.out[static_cast<qsizetype>(i)]);
            const QString line = run.out[static_cast<qsizetype>(i)];
            const std::string_view kind = row.errorKinds[i];
            if (kind == "?") {
                EXPECT_TRUE(reading.contains("error_kind")) << line.toStdString();
            } else {
                EXPECT_EQ(reading["error_kind"].toString(), QString::fromUtf8(kind)) << line.toStdString();
            }
            if (kind.empty()) {
                EXPECT_EQ(reading["values"].toObject()[kinds[i]].toDouble(), i == 0 ? -10 : 101.325)
                    << line.toStdString();
            } else {
                EXPECT_FALSE(reading.contains("values")) << line.toStdString();
            }
        }
    }
}

// A server that is up while its serial device is not: its own words are the port's failure, said
// once however many rounds try it again, and never a reading's bad CRC.
TEST(MisbehavingServer, AServerWithoutItsDeviceIsAPortNotThereInItsOwnWords) {
    QTemporaryDir dir;
    Ser2net server(dir.filePath("unplugged").toStdString());
    const Outcome poll = Query({"--port", server.Raw(), "--format", "json", "--timeout", "100", "--interval",
                                "100", "--count", "4", "unit"});
    EXPECT_EQ(poll.exitCode, kExitSomeFailed) << poll.err.toStdString();
    EXPECT_EQ(poll.err.count("saying: \"Device open failure: "), 1) << poll.err.toStdString();
    EXPECT_EQ(poll.out.size(), 4);
    for (const QString& line : poll.out)
        EXPECT_TRUE(line.contains(R"("error_kind":"port-closed")")) << line.toStdString();

    const Outcome once = Query({"--port", server.Rfc2217(), "unit"});
    EXPECT_EQ(once.exitCode, kExitPort) << once.err.toStdString();
    EXPECT_TRUE(once.err.contains(
        "cannot provide its serial port and closed the connection, saying: \"Device open failure: "))
        << once.err.toStdString();

    // A server that closes without a word is only said to have closed.
    LoopbackServer silent([](LoopbackConnection&) {});
    const Outcome closed = Query({"--port", QString::fromStdString(silent.Address("tcp")), "unit"});
    EXPECT_EQ(closed.exitCode, kExitPort) << closed.err.toStdString();
    EXPECT_TRUE(closed.err.contains("closed the connection.")) << closed.err.toStdString();
}

TEST(MisbehavingServer, GivesErrorsAndNeverAValue) {
    const struct {
        const char* name;
        LoopbackServer::Script script;
        const char* errorKind;
    } rows[] = {
        {"silent", [](LoopbackConnection& client) { client.ReceiveAtLeast(1000, 1500); }, "no-response"},
        {"resets",
         [](LoopbackConnection& client) {
             client.ReceiveAtLeast(8, 2000);
             client.Reset();
         },
         "port-closed"},
        {"garbage",
         [](LoopbackConnection& client) {
             client.ReceiveAtLeast(8, 2000);
             client.Send(Bytes(39, 0x5A));
             client.ReceiveAtLeast(1000, 1500);
         },
         "bad-crc"},
        {"a reply to another request",
         [](LoopbackConnection& client) {
             client.ReceiveAtLeast(8, 2000);
             client.Send(WithCrc("01 03 02 00 07"));
             client.ReceiveAtLeast(1000, 1500);
         },
         "bad-crc"},
        {"another station",
         [](LoopbackConnection& client) {
             client.ReceiveAtLeast(8, 2000);
             client.Send(WithCrc("02 03 04 41 48 00 00"));
             client.ReceiveAtLeast(1000, 1500);
         },
         "wrong-station"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(row.script);
        const Outcome run = Query({"--port", QString::fromStdString(server.Address("tcp")), "--format",
                                   "json", "--timeout", "500", "instant-flow"});
        EXPECT_EQ(run.exitCode, kExitSomeFailed) << run.err.toStdString();
        ASSERT_EQ(run.out.size(), 1);
        const QJsonObject reading = QJsonDocument::fromJson(run.out[0].toUtf8()).object();
        EXPECT_FALSE(reading.contains("values")) << run.out[0].toStdString();
        EXPECT_EQ(reading["error_kind"].toString(), row.errorKind) << run.out[0].toStdString();
    }
}

// A transmitter behind the server that answers every request 0.7 s late, in turn: the working
// flow's reply comes during the instant flow's wait, and must never be shown as the instant flow.
TEST(MisbehavingServer, ALateReplyIsNeverTheNextRequestsValue) {
    LoopbackServer server([](LoopbackConnection& client) {
        for (Bytes request; (request = client.ReceiveAtLeast(8, 3000)).size() >= 8;) {
            QThread::msleep(700);
            const bool working = request[3] == 0x04;
            client.Send(WithCrc(working ? "01 03 04 41 58 00 00" : "01 03 04 41 48 00 00")); // 13.5, 12.5
        }
    });
    const Outcome run = Query({"--port", QString::fromStdString(server.Address("tcp")), "--format", "json",
                               "--timeout", "500", "working-flow", "instant-flow"});
    ASSERT_EQ(run.out.size(), 2) << run.err.toStdString();
    for (const QString& line : run.out) {
        const QJsonObject values = QJsonDocument::fromJson(line.toUtf8()).object()["values"].toObject();
        EXPECT_NE(values["instant-flow"].toDouble(), 13.5) << line.toStdString();
        EXPECT_NE(values["working-flow"].toDouble(), 12.5) << line.toStdString();
    }
    EXPECT_TRUE(run.out[1].contains("\"error_kind\"")) << run.out[1].toStdString();
}

// A serial server hands a late reply to whichever connection comes next: the next run finds the
// request it answers on record, however it names the server, whatever folder its environment
// would keep records in.
TEST(MisbehavingServer, ALateReplyIsNeverTheNextRunsValueWhateverTheSpellingOrEnvironment) {
    const struct {
        const char* name;
        const char* firstHost;
        const char* nextHost;
        bool ownRuntimeFolders;
    } rows[] = {
        {"another spelling of the server", "127.0.0.1", "localhost", false},
        {"a run with another runtime folder", "127.0.0.1", "127.0.0.1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(
            [](LoopbackConnection& client) {
                static int connection = 0;
                if (++connection % 2 == 1) { // the first run's request, answered too late for it
                    client.ReceiveAtLeast(8, 3000);
                    client.ReceiveAtLeast(1, 3000);
                    return;
                }
                client.ReceiveAtLeast(8, 3000);
                client.Send(WithCrc("01 03 04 C1 20 00 00")); // the temperature asked before, -10
                QThread::msleep(100);
                client.Send(WithCrc("01 03 04 42 CA A6 66")); // the pressure asked now, 101.325
            },
            2);
        const QTemporaryDir first;
        const QTemporaryDir next;
        const auto run = [&](const char* host, const QTemporaryDir& runtime, const char* kind,
                             const char* timeout) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (row.ownRuntimeFolders)
                environment.insert("XDG_RUNTIME_DIR", runtime.path());
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(HQ5N_QUERY),
                          {"--port", QString("tcp://%1:%2").arg(host).arg(server.Port()), "--format", "json",
                           "--timeout", timeout, kind});
            EXPECT_TRUE(process.waitForFinished(30000));
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };
        EXPECT_TRUE(run(row.firstHost, first, "temperature", "300").contains("no-response"));
        const QString reading = run(row.nextHost, next, "pressure", "1000");
        EXPECT_FALSE(reading.contains("-10")) << reading.toStdString();
    }
}

// A port named so that it can never open ends a poll or a server at once, said once: waiting, as
// for a port that has gone away, would only say so every round.
TEST(MisbehavingServer, APortThatCanNeverOpenEndsAPollAtOnce) {
    const struct {
        const char* port;
        const char* says;
        std::vector<QString> mode;
    } rows[] = {
        {"tcp://nohost", "A network port is written", {"--interval", "200"}},
        {"tcp://127.0.0.1:70000", "A network port is written", {"--interval", "200"}},
        {"rfc2217://[::1", "A network port is written", {"--serve", "modbus-tcp://0"}},
        {"/dev/null", "/dev/null is not a serial device", {"--interval", "200"}},
    };
    for (const auto& row : rows) {
        QStringList arguments = {"--port", row.port, "--count", "50"};
        for (const QString& option : row.mode)
            arguments << option;
        const Outcome run = Query(arguments << "unit");
        EXPECT_EQ(run.exitCode, kExitPort) << row.port << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count("The serial port could not be opened!"), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("opened again every round")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.join('\n').toStdString();
    }
}

TEST(MisbehavingServer, NobodyListeningIsAnOpenFailure) {
    const Outcome run = Query({"--port", "tcp://127.0.0.1:" + QString::number(FreeLoopbackPort()), "unit"});
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_TRUE(run.err.contains("The serial port could not be opened!")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("refused the connection")) << run.err.toStdString();
}

} // namespace
