// The reader serving its line (--serve) against the line itself, on simulated transmitters paced
// at the real character rate of 9600 bit/s, read by libmodbus clients:
//   latency:    one temperature reading at a time, 20 ms apart, a libmodbus RTU client on the line against a
//               libmodbus TCP client through the server to a twin of the line, in pairs that swap
//               which goes first. Target: at most 1 ms more than the line, the median of the pairs'
//               differences.
//   throughput: eight libmodbus TCP clients reading all values as fast as they are answered, for
//               SECONDS; their combined readings a second against what the line carries of them.
//               Target: at least 95 % of the line's limit.
//
// Usage: serve_load [PAIRS [SECONDS]]   (default 9 10)

#include "pair_ratios.h"
#include "protocol/bus_time.h"
#include "protocol/request_table.h"
#include "support/known_simulator.h"
#include "support/serving_reader.h"

#include <QCoreApplication>

#include <modbus.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::sim;
using Clock = std::chrono::steady_clock;

namespace {

// A connected client, or nothing.
modbus_t* Connected(modbus_t* ctx) {
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

// The median time of `count` temperature readings, in ms; negative on a failure. A pause before
// each, untimed, lets the line's 3.5 characters of silence pass: the reader keeps it before every
// request, as Modbus wants, where libmodbus's RTU client sends its next request at once.
double MedianReading(modbus_t* ctx, int count) {
    std::vector<double> times;
    std::array<std::uint16_t, 2> registers{};
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        if (modbus_read_registers(ctx, StartAddress(QK_TEMPERATURE), 2, registers.data()) != 2)
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return PairRatios::At(times, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 9;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    const auto direct = KnownSimulator(0, true);
    const auto served = KnownSimulator(0, true);
    ServingReader server({"--port", QString::fromStdString(served->DevicePath())});
    if (server.Port() == 0) {
        std::fprintf(stderr, "the reader did not serve: %s\n", qPrintable(server.Err()));
        return 1;
    }
    modbus_t* rtu = Connected(modbus_new_rtu(direct->DevicePath().c_str(), 9600, 'N', 8, 1));
    modbus_t* tcp = Connected(modbus_new_tcp("127.0.0.1", server.Port()));
    if (!rtu || !tcp) {
        std::fprintf(stderr, "a libmodbus client could not connect\n");
        return 1;
    }
    // The server listens once for a second device on a station's first request; not a reading's cost.
    MedianReading(tcp, 1);
    const PairRatios latency = MeasurePairs(
        pairs, [&] { return MedianReading(tcp, 20); }, [&] { return MedianReading(rtu, 20); });
    if (latency.ratios.empty()) {
        std::fprintf(stderr, "a reading failed\n");
        return 1;
    }
    latency.Print("a temperature reading, median of 20, 20 ms apart", "through --serve", "on the line");
    std::vector<double> added;
    for (std::size_t i = 0; i < latency.ours.size(); ++i)
        added.push_back(latency.ours[i] - latency.theirs[i]);
    std::printf("  added          %8.3f ms median, %.3f to %.3f for the middle half (target at most 1 ms)\n",
                PairRatios::At(added, 0.5), PairRatios::At(added, 0.25), PairRatios::At(added, 0.75));
    modbus_close(rtu);
    modbus_free(rtu);

    std::atomic<int> readings{0};
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&] {
            modbus_t* ctx = Connected(modbus_new_tcp("127.0.0.1", server.Port()));
            if (!ctx) {
                ++failures;
                return;
            }
            std::array<std::uint16_t, 17> registers{};
            while (!stop)
                ++(modbus_read_registers(ctx, 0, RegisterCount(QK_ALL), registers.data()) ==
                           RegisterCount(QK_ALL)
                       ? readings
                       : failures);
            modbus_close(ctx);
            modbus_free(ctx);
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& client : clients)
        client.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double limit = 1e6 / static_cast<double>(WireTime(QK_ALL, LineSpeed::Bps9600).count());
    std::printf("eight clients reading all values through --serve for %.1f s: %d readings, %d failed, "
                "%.2f a second; the line carries at most %.2f a second (%.1f %%, target at least 95 %%)\n",
                took, readings.load(), failures.load(), readings / took, limit,
                100.0 * readings / took / limit);
    modbus_close(tcp);
    modbus_free(tcp);
    return 0;
}
