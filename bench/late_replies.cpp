// Late replies against two masters reading the same kind of simulated transmitter side by side:
// hq5n-query and a libmodbus client, each on its own simulator whose every reply comes DELAY ms
// after it takes the request up (in turn, as a transmitter with a receive queue does). Pairs of
// kinds whose replies have the same length (temperature, pressure: 9 bytes each) and different
// lengths (temperature, unit: 9 and 7), polled with no pause and with a second between rounds.
// Target: no wrong value at any delay. "lost" counts readings that brought no value.
//
// Usage: late_replies [FROM_MS TO_MS STEP_MS [ROUNDS [TIMEOUT_MS]]]   (default 0 6000 100 5 1000)

#include "protocol/quantities.h"
#include "protocol/query_kind.h"
#include "protocol/request_table.h"
#include "sim/pty_server.h"
#include "sim/value_block.h"
#include "support/known_simulator.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <modbus.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

// A reading counts as lost when it brought no value, and as wrong when it brought one that differs
// from what the simulator holds.
struct Tally {
    int wrong = 0;
    int lost = 0;
};

// One cell of the comparison: both kinds are read once in each round, so a run makes 2 * rounds
// readings.
struct Run {
    int delayMs;
    std::array<QueryKind, 2> kinds;
    int intervalMs;
    int rounds;
    int timeoutMs;
};

// What the transmitter holds for `kind`, as JSON text would show it.
QJsonValue Expected(QueryKind kind) {
    // Parsed once and then reused. A kind that is not listed yields an undefined value, which no
    // real reading equals.
    static const QJsonObject known = QJsonDocument::fromJson(R"({"temperature":-10,"pressure":101.325,
        "unit":"kg/m"})")
                                         .object();
    return known[QString::fromLatin1(QueryName(kind).data())];
}

Tally Ours(const Run& run) {
    const auto sim = KnownSimulator(run.delayMs);
    QStringList arguments = {"--port",     QString::fromStdString(sim->DevicePath()),
                             "--timeout",  QString::number(run.timeoutMs),
                             "--interval", QString::number(run.intervalMs),
                             "--count",    QString::number(run.rounds),
                             "--format",   "json"};
    for (const QueryKind kind : run.kinds)
        arguments << QString::fromLatin1(QueryName(kind).data());
    QProcess process;
    process.start(QStringLiteral(HQ5N_QUERY), arguments);
    // Waits without a limit, because slow delays and many rounds can take longer than QProcess's
    // default of 30 seconds.
    process.waitForFinished(-1);
    Tally tally;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject reading = QJsonDocument::fromJson(line).object();
        // Splitting after the last newline leaves an empty piece, which parses to an empty object
        // and is no reading.
        if (reading.isEmpty())
            continue;
        if (reading.contains("error")) {
            ++tally.lost;
            continue;
        }
        const QJsonObject values = reading["values"].toObject();
        // A name that QueryKindNamed does not know falls back to a kind missing from Expected's
        // table, so it counts as wrong instead of passing unnoticed.
        for (auto value = values.begin(); value != values.end(); ++value)
            if (value.value() !=
                Expected(QueryKindNamed(value.key().toStdString()).value_or(QK_INSTANT_FLOW)))
                ++tally.wrong;
    }
    return tally;
}

Tally Theirs(const Run& run) {
    const auto sim = KnownSimulator(run.delayMs);
    modbus_t* ctx = modbus_new_rtu(sim->DevicePath().c_str(), 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    // libmodbus takes seconds and microseconds separately: 1500 ms becomes 1 s and 500000 µs.
    modbus_set_response_timeout(ctx, static_cast<std::uint32_t>(run.timeoutMs / 1000),
                                static_cast<std::uint32_t>(run.timeoutMs % 1000 * 1000));
    Tally tally;
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus cannot open %s\n", sim->DevicePath().c_str());
        modbus_free(ctx);
        // A port that does not open loses every reading, so 5 rounds count as 10 lost.
        return {0, run.rounds * 2};
    }
    // The known values are encoded as the transmitter's bytes, so registers can be compared
    // exactly, with no decoding or rounding. Each known value must be set, since it is
    // dereferenced unchecked.
    const ValueBlock block = EncodeValueBlock([] {
        TransmitterValues values{};
        const FixedValues fixed = KnownValues();
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = *fixed[k];
        return values;
    }());
    for (int round = 0; round < run.rounds; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(run.intervalMs));
        for (const QueryKind kind : run.kinds) {
            std::array<std::uint16_t, 2> registers{};
            const int count = RegisterCount(kind);
            // libmodbus returns -1 on a timeout or a bad frame. Nothing is flushed here
            // afterwards, so a late reply may still meet the next request.
            if (modbus_read_registers(ctx, StartAddress(kind), count, registers.data()) != count) {
                ++tally.lost;
                continue;
            }
            for (int r = 0; r < count; ++r) {
                const std::size_t at = static_cast<std::size_t>(StartAddress(kind) + 2 * r);
                // Registers travel high byte first: bytes 0x12 and 0x34 make 0x1234.
                if (registers[static_cast<std::size_t>(r)] != (block[at] << 8 | block[at + 1])) {
                    ++tally.wrong;
                    // One differing register is enough; a reading of two registers must not count
                    // twice.
                    break;
                }
            }
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return tally;
}

int Arg(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int from = Arg(argc, argv, 1, 0);
    const int to = Arg(argc, argv, 2, 6000);
    // atoi gives 0 for text that is no number, and a step of 0 would never end the delay loop.
    // Rounds and timeout are held to at least 1 as well.
    const int step = std::max(1, Arg(argc, argv, 3, 100));
    const int rounds = std::max(1, Arg(argc, argv, 4, 5));
    const int timeout = std::max(1, Arg(argc, argv, 5, 1000));
    // A read reply has 5 bytes of frame plus 2 per register: two registers make 9 bytes, one makes
    // 7.
    const std::array<std::array<QueryKind, 2>, 2> pairs = {
        {{QK_TEMPERATURE, QK_PRESSURE}, {QK_TEMPERATURE, QK_UNIT}}};
    std::printf("%d rounds of 2 readings each, --timeout %d ms; wrong/lost of %d readings\n", rounds, timeout,
                2 * rounds);
    std::printf("| delay ms | interval ms | pair | hq5n-query wrong | hq5n-query lost | libmodbus wrong | "
                "libmodbus lost |\n|---|---|---|---|---|---|---|\n");
    int ourWrong = 0;
    // The end is included: the defaults give 61 delays, each with 2 intervals and 2 pairs, so 244
    // rows.
    for (int delay = from; delay <= to; delay += step) {
        for (const int interval : {0, 1000}) {
            for (const auto& kinds : pairs) {
                const Run run = {delay, kinds, interval, rounds, timeout};
                // The other master runs on its own thread with its own copy of run, so both work
                // under the same machine load; get() below waits for it.
                auto theirs = std::async(std::launch::async, [run] { return Theirs(run); });
                const Tally ours = Ours(run);
                const Tally other = theirs.get();
                ourWrong += ours.wrong;
                // Both pairs start with temperature, so the second kind alone tells whether the
                // reply lengths differ.
                std::printf("| %d | %d | %s | %d | %d | %d | %d |\n", delay, interval,
                            kinds[1] == QK_UNIT ? "unequal" : "equal", ours.wrong, ours.lost, other.wrong,
                            other.lost);
                // Rows appear as they are measured even when the output goes to a pipe or file.
                std::fflush(stdout);
            }
        }
    }
    std::printf("hq5n-query wrong values in all: %d (target 0)\n", ourWrong);
    // Only wrong values from hq5n-query fail the run; lost readings and libmodbus's results are
    // just reported.
    return ourWrong == 0 ? 0 : 1;
}
