// hq5n-query as the one owner of a line that Modbus TCP clients share: each gets its own values,
// none gets another's reply or a late one, and a client that misbehaves harms nobody else.

#include "protocol/modbus_codes.h"
#include "serve/forwarding.h"
#include "support/ends_with_test.h"
#include "support/frames.h"
#include "support/known_readings.h"
#include "support/known_values.h"
#include "support/loopback_port.h"
#include "support/query_program.h"
#include "support/serving_reader.h"
#include "support/shared_address_bus.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using hq5n::protocol::ReplyStatus;
using hq5n::reader::Exchange;

namespace {

// A Modbus TCP client of the test's own, on a plain blocking socket.
class RawClient {
  public:
    // A failed connection is only recorded, so a test that depends on it must ask Connected(). The
    // ten-second receive timeout keeps a silent server from hanging the test for good.
    explicit RawClient(std::uint16_t port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{10, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawClient() { ::close(m_socket); }
    // The destructor closes the socket, so a copy would close the same descriptor twice. With
    // copying deleted there is no move either, which is why the crowd below holds its clients by
    // pointer.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    // MSG_NOSIGNAL matters because some tests write to a connection the server may already have
    // closed: without it, SIGPIPE would end the whole test program. The result is dropped on
    // purpose, as a failed send shows up in what is received afterwards.
    void Send(const Bytes& bytes) const { (void)!::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Exactly `count` bytes, fewer where the server closed or went quiet for ten seconds.
    Bytes Receive(std::size_t count) const {
        Bytes bytes(count);
        std::size_t got = 0;
        // TCP keeps no message boundaries, so one reply can arrive in several pieces and two
        // replies in one. Asking only for the bytes still wanted leaves the next reply unread in
        // the socket.
        while (got < count) {
            const ssize_t n = ::recv(m_socket, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Cut to what really came, so that a short reply differs in size from a full one and the
        // callers' comparisons fail instead of matching zero bytes.
        bytes.resize(got);
        return bytes;
    }
    // True when the server has closed this connection.
    bool ClosedByServer() const {
        // Only an orderly close gives 0. A byte that arrives, a timeout and a reset all count as
        // not closed, and an arriving byte is used up by the call.
        std::uint8_t byte = 0;
        return ::recv(m_socket, &byte, 1, 0) == 0;
    }

  private:
    int m_socket = -1;
    bool m_connected = false;
};

// The temperature of station 1, as transaction `transaction`.
Bytes TemperatureRequest(int transaction) {
    // The first two bytes are the transaction number, high byte first, so 20 is sent as 00 14.
    // Then come protocol 0 and the length 6, which counts everything after itself: the station,
    // the function, two bytes of address 0x0010 and two bytes for the number of registers.
    return {static_cast<std::uint8_t>(transaction >> 8),
            static_cast<std::uint8_t>(transaction),
            0,
            0,
            0,
            6,
            1,
            3,
            0,
            0x10,
            0,
            2};
}

TEST(ServedAnswer, IsTheTransmittersOwnOrAGatewaysException) {
    // Builds only the three parts of an exchange that these rows vary: how it ended, how the reply
    // was judged, and the reply's own bytes.
    const auto exchange = [](Exchange::Outcome outcome, ReplyStatus status, Bytes reply) {
        Exchange made;
        made.outcome = outcome;
        made.verdict.status = status;
        made.replyPdu = std::move(reply);
        return made;
    };
    // A normal reply and the transmitter's own exception pass through unchanged. Everything else
    // becomes function 0x03 with its high bit set, 0x83, and a gateway code: 0B where the line was
    // used but gave no reply to rely on, 0A where the line itself could not be used. Two devices
    // answering gives 0B even though a well-formed reply is at hand, since nobody can tell whose
    // it is.
    const struct {
        const char* name;
        Exchange exchange;
        const char* answer;
    } rows[] = {
        {"values", exchange(Exchange::Outcome::Judged, ReplyStatus::Values, Hex("03 04 C1 20 00 00")),
         "03 04 C1 20 00 00"},
        {"the transmitter's exception",
         exchange(Exchange::Outcome::Judged, ReplyStatus::Exception, Hex("83 02")), "83 02"},
        {"no reply", exchange(Exchange::Outcome::Judged, ReplyStatus::NoResponse, {}), "83 0B"},
        {"a reply in doubt", exchange(Exchange::Outcome::Judged, ReplyStatus::InDoubt, {}), "83 0B"},
        {"two devices",
         exchange(Exchange::Outcome::Judged, ReplyStatus::TwoDevices, Hex("03 04 C1 20 00 00")), "83 0B"},
        {"a broken reply", exchange(Exchange::Outcome::Judged, ReplyStatus::Corrupt, {}), "83 0B"},
        {"the port gone", exchange(Exchange::Outcome::PortGone, ReplyStatus::NeedMore, {}), "83 0A"},
        {"another program on the line", exchange(Exchange::Outcome::Shared, ReplyStatus::NeedMore, {}),
         "83 0A"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ToHex(hq5n::serve::AnswerOf(0x03, row.exchange)), row.answer) << row.name;
}

TEST(ModbusTcpServer, IndependentClientsReadTheTransmitterThroughIt) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    ServingReader server({"--port", QString::fromStdString(bus.Path())});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();

    // libmodbus's, through mbpoll: the temperature's two registers as one big-endian float.
    QProcess mbpoll;
    // mbpoll counts registers from 1, so its reference 17 is address 0x10, the temperature. It
    // polls once, which matters for the count of requests at the end.
    mbpoll.start("mbpoll", {"-m", "tcp", "-p", QString::number(server.Port()), "-a", "1", "-r", "17", "-c",
                            "1", "-t", "4:float", "-B", "-1", "127.0.0.1"});
    ASSERT_TRUE(Ended(mbpoll, 20000));
    EXPECT_TRUE(QString::fromUtf8(mbpoll.readAllStandardOutput())
                    .contains(QRegularExpression("\\[17\\]:\\s+-10\\b")));

    // pymodbus's: the pressure.
    QProcess pymodbus;
    // pymodbus takes the address as sent, so 0x14 is used directly. The script packs the two
    // registers high word first and reads them back as one float. The port follows the script on
    // the command line and arrives as sys.argv[1].
    pymodbus.start("/usr/bin/python3",
                   {"-c",
                    "import struct, sys\n"
                    "from pymodbus.client import ModbusTcpClient\n"
                    "c = ModbusTcpClient('127.0.0.1', port=int(sys.argv[1]))\n"
                    "c.connect()\n"
                    "r = c.read_holding_registers(0x14, 2, slave=1)\n"
                    "print('%.3f' % struct.unpack('>f', struct.pack('>HH', *r.registers))[0])\n",
                    QString::number(server.Port())});
    ASSERT_TRUE(Ended(pymodbus, 20000));
    EXPECT_EQ(QString::fromUtf8(pymodbus.readAllStandardOutput()).trimmed(), "101.325")
        << pymodbus.readAllStandardError().toStdString();

    // The reader's own Modbus TCP port: every value.
    const Outcome reader = Query({"--port", server.Url(), "--format", "json", "all"});
    const Tally tally = Count(reader.out);
    EXPECT_EQ(tally.values, 1) << reader.err.toStdString();
    EXPECT_EQ(tally.wrong, 0);

    // Each of the three programs must have sent exactly one request, so reading all the values
    // costs a single request too. The server is ended only after its clients are done, so that its
    // summary covers them all.
    const Outcome served = server.End();
    EXPECT_EQ(served.exitCode, 0) << served.err.toStdString();
    EXPECT_TRUE(served.err.contains("Modbus TCP station 1: 3 requests forwarded, 3 answered"))
        << served.err.toStdString();
}

// Node-RED, as a plant runs it beside its SCADA: two of its Modbus read nodes polling every
// 250 ms through one Modbus TCP client node, each value turned into a float by a function node as
// a flow would, and written to a file.
TEST(ModbusTcpServer, NodeRedsModbusNodesReadTheTransmitterThroughIt) {
    // Checked first, so that a missing installation is named as such and not seen as a process
    // that fails to start.
    ASSERT_TRUE(QFile::exists(HQ5N_NODE_RED)) << "Node-RED is not installed (scripts/test installs it)";
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    ServingReader server({"--port", QString::fromStdString(bus.Path())});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();

    QTemporaryDir dir;
    const QString out = dir.filePath("values.txt");
    QFile settings(dir.filePath("settings.js"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // No editor, and the runtime on loopback only.
    settings.write(QString("module.exports = {uiHost: '127.0.0.1', uiPort: %1, httpAdminRoot: false, "
                           "logging: {console: {level: 'warn'}}};\n")
                       .arg(FreeLoopbackPort())
                       .toUtf8());
    // Closing writes out what QFile still buffers; Node-RED would otherwise read an empty or
    // partial file.
    settings.close();
    // Builds a pair of nodes: one polls two registers at the address, the other joins them, high
    // word first, into a float and passes on a line such as "temperature -10". The kind is part of
    // both ids, so the two pairs do not clash, and the first arg call replaces every %1 at once.
    const auto read = [&](const char* kind, int address) {
        return QString(
                   R"({"id":"hq5n-read-%1","type":"modbus-read","z":"hq5n-tab","name":"%1","topic":"%1","unitid":"1",)"
                   R"("dataType":"HoldingRegister","adr":"%2","quantity":"2","rate":"250","rateUnit":"ms",)"
                   R"("server":"hq5n-client","showErrors":true,"wires":[["hq5n-float-%1"],[]]},)"
                   R"({"id":"hq5n-float-%1","type":"function","z":"hq5n-tab","outputs":1,"func":)"
                   R"("const b = Buffer.alloc(4); b.writeUInt16BE(msg.payload[0], 0); )"
                   R"(b.writeUInt16BE(msg.payload[1], 2); msg.payload = '%1 ' + b.readFloatBE(0); )"
                   R"(return msg;","wires":[["hq5n-file"]]})")
            .arg(kind)
            .arg(address);
    };
    QFile flows(dir.filePath("flows.json"));
    ASSERT_TRUE(flows.open(QIODevice::WriteOnly));
    // The port is filled in first. The two node pairs and the file path then go in through one arg
    // call, which replaces its markers in a single pass, so a percent sign in an inserted text is
    // not taken for another marker.
    flows.write(
        QString(R"([{"id":"hq5n-tab","type":"tab","label":"hq5n"},)"
                R"({"id":"hq5n-client","type":"modbus-client","name":"hq5n","clienttype":"tcp",)"
                R"("bufferCommands":true,"tcpHost":"127.0.0.1","tcpPort":"%1","tcpType":"DEFAULT",)"
                R"("unit_id":"1","commandDelay":"1","clientTimeout":"3000","reconnectOnTimeout":true,)"
                R"("reconnectTimeout":"2000","parallelUnitIdsAllowed":true},%2,%3,)"
                R"({"id":"hq5n-file","type":"file","z":"hq5n-tab","filename":"%4","filenameType":"str",)"
                R"("appendNewline":true,"createDir":false,"overwriteFile":"false","encoding":"none",)"
                R"("wires":[[]]}])")
            .arg(server.Port())
            .arg(read("temperature", 0x10), read("pressure", 0x14), out)
            .toUtf8());
    flows.close();

    QProcess nodeRed;
    EndsWithTest(nodeRed);
    // Puts both output streams into one, so that readAll() below shows everything Node-RED said if
    // too few values came.
    nodeRed.setProcessChannelMode(QProcess::MergedChannels);
    nodeRed.start(HQ5N_NODE_RED,
                  {"--settings", settings.fileName(), "--userDir", dir.path(), flows.fileName()});
    ASSERT_TRUE(nodeRed.waitForStarted());
    // Reads the file afresh at each call and gives an empty list until Node-RED has created it, so
    // the wait below can begin at once.
    const auto values = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    };
    // Ten values of each kind take about two and a half seconds at 250 ms apiece; the rest of the
    // minute is for Node-RED to start. Both kinds are required, so one node cannot pass for the
    // other.
    const bool enough = WaitFor(
        [&] {
            return values().filter("pressure").size() >= 10 && values().filter("temperature").size() >= 10;
        },
        std::chrono::seconds(60));
    // Node-RED is stopped before the result is judged: the file no longer grows while it is
    // checked, and a failure can print the complete log.
    nodeRed.terminate();
    ASSERT_TRUE(nodeRed.waitForFinished(10000));
    ASSERT_TRUE(enough) << nodeRed.readAll().toStdString();
    for (const QString& line : values()) {
        // The tolerance is needed because JavaScript prints the float nearest to 101.325 with all
        // its digits, as a number slightly below it.
        const double known = line.startsWith("temperature ") ? -10 : 101.325;
        EXPECT_NEAR(line.section(' ', 1).toDouble(), known, 1e-4) << line.toStdString();
    }
    const Outcome served = server.End();
    // The \1 must repeat the number captured before it, so the line matches only when as many
    // requests were answered as forwarded, however many the nodes managed to send.
    EXPECT_TRUE(served.err.contains(QRegularExpression("station 1: (\\d+) requests forwarded, \\1 answered")))
        << served.err.toStdString();
}

// On IPv6 as on IPv4: clients of [::1] read the transmitter, and are named by that address.
TEST(ModbusTcpServer, ServesOnIpv6) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    // Port 0 lets the system choose a free port, so the address to connect to has to be asked of
    // the server through Url() and Port().
    ServingReader server({"--port", QString::fromStdString(bus.Path())}, "modbus-tcp://[::1]:0");
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    EXPECT_TRUE(server.Url().startsWith("modbus-tcp://[::1]:")) << server.Url().toStdString();

    const Outcome reader = Query({"--port", server.Url(), "--format", "json", "all"});
    EXPECT_EQ(Count(reader.out).values, 1) << reader.err.toStdString();
    QProcess pymodbus;
    pymodbus.start("/usr/bin/python3", {"-c",
                                        "import sys\n"
                                        "from pymodbus.client import ModbusTcpClient\n"
                                        "c = ModbusTcpClient('::1', port=int(sys.argv[1]))\n"
                                        "c.connect()\n"
                                        "print(c.read_holding_registers(0x20, 1, slave=1).registers[0])\n",
                                        QString::number(server.Port())});
    ASSERT_TRUE(Ended(pymodbus, 20000));
    // 1792 is 7 times 256: the unit code stands in the high byte of its register.
    EXPECT_EQ(QString::fromUtf8(pymodbus.readAllStandardOutput()).trimmed(), "1792") // unit 7, kg/m
        << pymodbus.readAllStandardError().toStdString();

    // The two connections are the reader's and pymodbus's, counted together under one address.
    const Outcome served = server.End();
    EXPECT_TRUE(served.err.contains("Modbus TCP client [::1]: 2 connections")) << served.err.toStdString();
    // An IPv4 client finds nobody there.
    const Outcome four = Query({"--port", "modbus-tcp://127.0.0.1:" + QString::number(server.Port()), "all"});
    EXPECT_NE(four.exitCode, 0);
}

// Eight clients polling a bus of three stations, the third answering long after the server has
// stopped waiting for it: its late replies come during other clients' requests and are never
// handed to them.
TEST(ModbusTcpServer, EightClientsOnABusWithALateTransmitterGetNoWrongValue) {
    // Station 3 answers after 700 ms and the server waits 300, so each request to it fails and its
    // reply arrives about 400 ms into later work. It holds other values than stations 1 and 2, so
    // a reply given to the wrong request can be told apart.
    SharedAddressBus bus({{1, 0ms, KnownValues()}, {2, 5ms, KnownValues()}, {3, 700ms, OtherValues()}});
    ServingReader server({"--port", QString::fromStdString(bus.Path()), "--timeout", "300"});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    std::vector<std::unique_ptr<QProcess>> clients;
    // All eight are started before any is waited for, so that their requests meet at the server.
    // Their own timeout is 30 seconds because a request may queue behind those of seven others,
    // some of which take the full 300 ms.
    for (int c = 0; c < 8; ++c) {
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start(QStringLiteral(HQ5N_QUERY),
                              {"--port", server.Url(), "--station", "1,2,3", "--interval", "0", "--count",
                               "3", "--timeout", "30000", "--format", "json", "all"});
    }
    for (auto& client : clients) {
        ASSERT_TRUE(Ended(*client, 120000));
        const QStringList out =
            QString::fromUtf8(client->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const Tally tally = Count(out);
        // Each client makes three rounds of three stations, nine readings: six values from
        // stations 1 and 2, and three errors from station 3.
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_EQ(tally.values, 6) << out.join('\n').toStdString();
        EXPECT_EQ(tally.errors, 3);
    }
}

// A scan through the server finds the stations of its bus and no other: each address gets the
// full timeout, since the server answers only once its own wait on the line is over, and its word
// that nobody answered (0x0B) is no station's exception.
TEST(ModbusTcpServer, AScanThroughItFindsTheStationsOfItsBus) {
    // Of the addresses 1 to 6 only two have a device, so the other four each take the server's
    // full 200 ms to be found empty.
    SharedAddressBus bus({{2, 0ms, KnownValues()}, {5, 0ms, OtherValues()}});
    ServingReader server({"--port", QString::fromStdString(bus.Path()), "--timeout", "200"});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    const Outcome scan = Query({"--port", server.Url(), "--scan", "--station", "1-6", "--format", "json"});
    EXPECT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    // Must stop the test on failure, as the loop below indexes both lines.
    ASSERT_EQ(scan.out.size(), 2) << scan.out.join('\n').toStdString() << scan.err.toStdString();
    const struct {
        int station;
        double flow;
    } expected[] = {{2, 12.5}, {5, 31.5}};
    // The stations are expected in ascending order. Both flows can be held exactly in binary, so
    // comparing them without a tolerance is sound.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const QJsonObject found =
            QJsonDocument::fromJson(scan.out[static_cast<qsizetype>(i)].toUtf8()).object();
        EXPECT_EQ(found["station"].toInt(), expected[i].station)
            << scan.out[static_cast<qsizetype>(i)].toStdString();
        EXPECT_EQ(found["instant-flow"].toDouble(), expected[i].flow);
        // The key must be there and hold null: a missing key would read as undefined, for which
        // isNull() is false. The line's speed is the gateway's affair, so the scan has none to
        // give.
        EXPECT_TRUE(found["baud"].isNull());
        EXPECT_FALSE(found.contains("problem"));
    }
    EXPECT_TRUE(scan.err.contains("is a Modbus TCP gateway, whose line runs at the gateway's speed"))
        << scan.err.toStdString();
    EXPECT_FALSE(scan.err.contains("exception")) << scan.err.toStdString();
}

// Each client's connection carries its own replies: a client killed during its wait leaves
// nothing that could put the next client in doubt.
TEST(ModbusTcpServer, AClientKilledInItsWaitLeavesNoDoubtForTheNext) {
    // The delay of one second leaves room to kill the first client while its request is still on
    // the line, well within the server's wait of three seconds.
    SharedAddressBus bus({{1, 1000ms, KnownValues()}});
    ServingReader server({"--port", QString::fromStdString(bus.Path()), "--timeout", "3000"});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    QProcess killed;
    killed.start(QStringLiteral(HQ5N_QUERY), {"--port", server.Url(), "--timeout", "3000", "temperature"});
    ASSERT_TRUE(killed.waitForStarted());
    // Having started does not mean having asked: the half second lets the process connect and send
    // its request, and ends before the reply is due.
    QThread::msleep(500);
    killed.kill();
    killed.waitForFinished();
    // The line may still be busy with the dead client's request when this one arrives, so its five
    // seconds must cover the rest of that wait as well as its own second.
    const Outcome next =
        Query({"--port", server.Url(), "--timeout", "5000", "--format", "json", "temperature"});
    EXPECT_EQ(Count(next.out).values, 1) << next.out.join('\n').toStdString() << next.err.toStdString();
}

// A poll of the serving reader's own and a client's readings take their turns on one line.
TEST(ModbusTcpServer, APollingReaderSharesItsLineWithAClient) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    // Thirty readings 100 ms apart keep the server's own poll going for about three seconds, long
    // enough for the client's five to fall among them.
    ServingReader server({"--port", QString::fromStdString(bus.Path()), "--format", "json", "--interval",
                          "100", "--count", "30", "temperature"});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    const Outcome client =
        Query({"--port", server.Url(), "--format", "json", "--interval", "0", "--count", "5", "all"});
    const Tally clientTally = Count(client.out);
    EXPECT_EQ(clientTally.values, 5) << client.err.toStdString();
    // The poll has to reach its own count before its output is judged, or fewer than 30 values
    // would be found.
    const Outcome poll = server.End(false);
    const Tally pollTally = Count(poll.out);
    EXPECT_EQ(pollTally.values, 30) << poll.err.toStdString();
    EXPECT_EQ(pollTally.wrong + clientTally.wrong, 0);
}

// A client that breaks the framing is closed, and only it; a thousand connections leave the
// server within its limit, serving; a client that asks more than its queue holds is told busy.
TEST(ModbusTcpServer, HostileClientsHarmNobodyElse) {
    SharedAddressBus bus({{1, 0ms, KnownValues()}});
    // As the service runs it.
    ServingReader server({"--port", QString::fromStdString(bus.Path()), "--quiet"});
    ASSERT_NE(server.Port(), 0) << server.Err().toStdString();
    // This connection stays open through the whole test, so each later check on it also shows that
    // the server did not drop it to deal with the others.
    const RawClient good(server.Port());
    ASSERT_TRUE(good.Connected());
    const Bytes temperature = Hex("C1 20 00 00"); // -10
    // Compares the whole reply: the transaction number echoed, length 7 for the station and a
    // reply of six bytes, then function 3, four bytes of data and the float -10. It reads exactly
    // those 13 bytes, so a stray reply left in the socket would spoil the next comparison.
    const auto answered = [&](const RawClient& client, int transaction) {
        client.Send(TemperatureRequest(transaction));
        return client.Receive(13) == Bytes{static_cast<std::uint8_t>(transaction >> 8),
                                           static_cast<std::uint8_t>(transaction),
                                           0,
                                           0,
                                           0,
                                           7,
                                           1,
                                           3,
                                           4,
                                           0xC1,
                                           0x20,
                                           0,
                                           0};
    };
    EXPECT_TRUE(answered(good, 1));

    // In turn: a protocol number of 1 where Modbus has 0, a length of 255 where the standard
    // allows at most 254, and a length of 1, which leaves room for the station but for no
    // function.
    for (const char* broken : {"00 01 00 01 00 06 01 03 00 10 00 02", "00 01 00 00 00 FF 01 03 00 10 00 02",
                               "00 01 00 00 00 01 01"}) {
        const RawClient hostile(server.Port());
        hostile.Send(Hex(broken));
        EXPECT_TRUE(hostile.ClosedByServer()) << broken;
    }
    {
        // Announces six bytes, sends one of them and hangs up at the end of the block, so the
        // server is left holding part of a request that will never be completed.
        const RawClient cut(server.Port());
        cut.Send(Hex("00 01 00 00 00 06 01"));
    }
    {
        std::vector<std::unique_ptr<RawClient>> crowd;
        for (int n = 0; n < 1000; ++n)
            crowd.push_back(std::make_unique<RawClient>(server.Port()));
        // Counts the server's open descriptors through /proc while the whole crowd is still
        // connected. The bound is the 32 connections it may hold plus 20 for files and sockets of
        // its own.
        const int descriptors = static_cast<int>(QDir(QString("/proc/%1/fd").arg(server.Pid()))
                                                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                                     .size());
        EXPECT_LT(descriptors, 32 + 20) << "the server holds more connections than its limit";
    }
    // The block above has closed its thousand sockets by now, and the first client must still get
    // its answer.
    EXPECT_TRUE(answered(good, 2)) << "the server stopped serving after the crowd";

    // Twenty requests at once: the eight its queue holds are answered, the rest are told busy.
    const RawClient greedy(server.Port());
    // Gathered into one send of 240 bytes, so that they reach the server faster than the line can
    // work them off.
    Bytes twenty;
    for (int t = 1; t <= 20; ++t) {
        const Bytes request = TemperatureRequest(t);
        twenty.insert(twenty.end(), request.begin(), request.end());
    }
    greedy.Send(twenty);
    int values = 0;
    int busy = 0;
    // Replies are counted by kind and not matched to their transactions, since a busy answer may
    // overtake a value still being read.
    for (int n = 0; n < 20; ++n) {
        const Bytes header = greedy.Receive(7);
        ASSERT_EQ(header.size(), 7u);
        // The header's last length byte counts the station, which is already read as the header's
        // seventh byte, hence the minus one: 7 leaves 6 bytes for a value, 3 leaves 2 for a busy
        // answer. The size check above must come first, or a short header would be read past its
        // end.
        const Bytes pdu = greedy.Receive(header[5] - 1u);
        // The size is tested before the first two bytes, function and byte count, are skipped, so
        // the range is valid for shorter answers too.
        values += pdu.size() == 6 && Bytes(pdu.begin() + 2, pdu.end()) == temperature ? 1 : 0;
        busy += pdu == Bytes{0x83, hq5n::protocol::kDeviceBusy} ? 1 : 0;
    }
    // Eight and twelve make up all twenty, so no request is dropped in silence and none gets an
    // answer of another kind. The request being read on the line counts among the eight.
    EXPECT_EQ(values, 8);
    EXPECT_EQ(busy, 12);
}

} // namespace
