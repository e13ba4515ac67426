// Late replies through two Modbus TCP servers in front of the same kind of simulated transmitter:
// hq5n-query --serve, and pymodbus used as a forwarding server (pymodbus_forwarder.py), the way the
// open gateways of the field forward frames. The transmitter answers each request DELAY ms after
// it takes it up; each server gives up on the line after TIMEOUT_MS; the same client, hq5n-query
// on the server's modbus-tcp:// port, polls the temperature and the pressure in turn (replies of
// the same length) with a timeout long enough to wait for any answer the server gives.
// Target: no wrong value through ours at any delay; "wrong" counts values that are not the kind's
// own, "lost" readings that brought no value.
//
// Usage: served_late_replies [FROM_MS TO_MS STEP_MS [ROUNDS [TIMEOUT_MS]]]   (default 0 3000 250 5 1000)

#include "support/known_simulator.h"
#include "support/loopback_port.h"
#include "support/serving_reader.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace hq5n::sim;

namespace {

struct Tally {
    int wrong = 0;
    int lost = 0;
};

// The client's poll through `url`, counted.
Tally Poll(const QString& url, int rounds) {
    QProcess client;
    client.start(QStringLiteral(HQ5N_QUERY),
                 {"--port", url, "--timeout", "30000", "--format", "json", "--interval", "0", "--count",
                  QString::number(rounds), "temperature", "pressure"});
    client.waitForFinished(600000);
    Tally tally;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject reading = QJsonDocument::fromJson(line).object();
        const QJsonObject values = reading["values"].toObject();
        if (values.isEmpty()) {
            ++tally.lost;
            continue;
        }
        const double known = reading["kind"].toString() == "temperature" ? -10 : 101.325;
        if (values.begin().value().toDouble() != known)
            ++tally.wrong;
    }
    return tally;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int from = argc > 3 ? std::atoi(argv[1]) : 0;
    const int to = argc > 3 ? std::atoi(argv[2]) : 3000;
    const int step = argc > 3 ? std::atoi(argv[3]) : 250;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    const int timeoutMs = argc > 5 ? std::atoi(argv[5]) : 1000;
    std::printf("delay ms | hq5n-query --serve wrong lost | pymodbus forwarder wrong lost\n");
    Tally oursAll, theirsAll;
    for (int delay = from; delay <= to; delay += step) {
        Tally ours, theirs;
        {
            const auto sim = KnownSimulator(delay);
            ServingReader server({"--port", QString::fromStdString(sim->DevicePath()), "--timeout",
                                  QString::number(timeoutMs)});
            if (server.Port() == 0) {
                std::fprintf(stderr, "the reader did not serve: %s\n", qPrintable(server.Err()));
                return 1;
            }
            ours = Poll(server.Url(), rounds);
        }
        {
            const auto sim = KnownSimulator(delay);
            const std::uint16_t port = FreeLoopbackPort();
            QProcess forwarder;
            forwarder.start("/usr/bin/python3", {QStringLiteral(HQ5N_BENCH_DIR "/pymodbus_forwarder.py"),
                                                 QString::fromStdString(sim->DevicePath()),
                                                 QString::number(port), QString::number(timeoutMs / 1000.0)});
            if (!forwarder.waitForReadyRead(20000)) {
                std::fprintf(stderr, "pymodbus did not start: %s\n",
                             forwarder.readAllStandardError().constData());
                return 1;
            }
            QThread::msleep(500); // it prints before it listens
            theirs = Poll("modbus-tcp://127.0.0.1:" + QString::number(port), rounds);
            forwarder.kill();
            forwarder.waitForFinished();
        }
        std::printf("%8d | %27d %4d | %24d %4d\n", delay, ours.wrong, ours.lost, theirs.wrong, theirs.lost);
        std::fflush(stdout);
        oursAll.wrong += ours.wrong;
        oursAll.lost += ours.lost;
        theirsAll.wrong += theirs.wrong;
        theirsAll.lost += theirs.lost;
    }
    std::printf("all      | %27d %4d | %24d %4d\n", oursAll.wrong, oursAll.lost, theirsAll.wrong,
                theirsAll.lost);
    return 0;
}
