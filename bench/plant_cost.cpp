// Targets, for hq5n-query in a plant:
//   serial server: an all-values reading at 9600 bit/s through ser2net (raw TCP and RFC 2217) on
//                  the same machine takes no more than 1.1 times the same reading on the local line
//                  with ser2net's packing of the device's bytes (chardelay) off, which is the server's;
//   bus:           reading a bus of ten stations at 9600 bit/s gets at least 90 % of the stations a
//                  second the line allows;
//   limit:         one station polled back to back, all values, gets at least 95 % of the readings
//                  a second the line allows, the listen for a second device included;
//   MQTT:          publishing a message (an all-values reading makes 11: nine quantities, the
//                  whole and its response time) costs no more CPU time than mosquitto_pub's for a message,
//                  and the peak RSS of a day-long poll (17,280 readings, one every 5 s, simulated back to
//                  back) is within 1.2 times a 1,000-reading poll's, the broker never cutting us off;
//   outage:        with the broker away, a poll keeps every reading on disk at the pace it reads
//                  (readings a second paired against the same poll with the broker up, target at
//                  least 0.95), and its peak RSS after 7,200 kept readings is within 1.2 times that
//                  after 1,000.
//
// Every comparison runs the real programs pair by pair and reports the pairs' ratios.
//
// Usage: plant_cost [serial-server|bus|limit|mqtt|outage]   (all by default; a release build:
// cmake --preset bench && cmake --build --preset bench --target plant_cost &&
// build/bench/bench/plant_cost; needs ser2net and mosquitto, which scripts/test installs)

#include "measure_program.h"
#include "pair_ratios.h"
#include "protocol/bus_time.h"
#include "protocol/reply_frame.h"
#include "sim/pty_server.h"
#include "support/loopback_port.h"
#include "support/mosquitto_broker.h"
#include "support/ser2net_server.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

// hq5n-query to its end, its output to /dev/null as a log goes to a file.
Run Query(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HQ5N_QUERY);
    return Measure(arguments, -1, true);
}

std::vector<std::string> Poll(const std::string& port, int readings, std::vector<std::string> more = {},
                              const std::vector<std::string>& kinds = {"all"}) {
    std::vector<std::string> arguments = {"--port",     port, "--format", "json",
                                          "--interval", "0",  "--count",  std::to_string(readings)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), kinds.begin(), kinds.end());
    return arguments;
}

// On a pseudo-terminal a reply comes at once, so the server's own cost would be measured against
// nothing: the transmitter keeps to the character rate of 9600 bit/s here, as on a real line.
void SerialServer() {
    constexpr int kReadings = 50;
    SimulatorSettings settings;
    settings.paced = true;
    PtyServer sim(settings);
    sim.Start();
    Ser2net server(sim.DevicePath());
    Ser2net unpacked(sim.DevicePath(), true);
    constexpr int kPairs = 10;
    std::printf("\nAll-values readings at 9600 bit/s, %d back to back a run, against the local line:\n",
                kReadings);
    // Either server may still hold the device a moment after its last client has left.
    const auto run = [&](const std::string& port) {
        server.WaitUntilDeviceFree();
        unpacked.WaitUntilDeviceFree();
        const Run done = Query(Poll(port, kReadings));
        return done.Succeeded() ? done.wallMs / kReadings : -1;
    };
    for (const auto& [name, port] :
         {std::pair<const char*, std::string>{"ser2net raw TCP", server.Raw().toStdString()},
          {"ser2net RFC 2217", server.Rfc2217().toStdString()},
          {"ser2net raw TCP, chardelay off", unpacked.Raw().toStdString()},
          {"ser2net RFC 2217, chardelay off", unpacked.Rfc2217().toStdString()}}) {
        const PairRatios result = MeasurePairs(
            kPairs, [&, port = port] { return run(port); }, [&] { return run(sim.DevicePath()); });
        result.Print(name, "ms a reading", "local line");
    }
}

void Bus() {
    constexpr int kRounds = 20;
    SimulatorSettings settings;
    settings.slave.stations = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    settings.paced = true;
    PtyServer sim(settings);
    sim.Start();
    const Run run = Query(Poll(sim.DevicePath(), kRounds, {"--station", "1-10"}));
    const double perSecond = kRounds * 10 / (run.wallMs / 1000.0);
    // A real line carries the silences between frames too; the simulator keeps to the character
    // rate of the request and the reply only, so that is what a master can reach on it.
    const double limit = 1e6 / static_cast<double>(WireTime(QK_ALL, LineSpeed::Bps9600).count());
    const double pacedLimit = 9600.0 / 10 / static_cast<double>(RequestFrame().size() + ReplyLength(QK_ALL));
    std::printf("\nA bus of 10 stations at 9600 bit/s, paced, all values, %d rounds:\n", kRounds);
    std::printf("| stations/s | limit of a real line | limit of the paced simulator | share of that "
                "|\n|---|---|---|---|\n"
                "| %.1f | %.1f | %.1f | %.0f %% |\n",
                perSecond, limit, pacedLimit, 100.0 * perSecond / pacedLimit);
}

// mosquitto_pub publishing what the reader publishes at the pace it does: a reading's `burst`
// messages of a quantity's size every `every`, `bursts` times, QoS 1 and retained, to the same
// broker. Streamed all at once it would pay for a wake-up once per thousands of messages, which
// no poll ever gets.
Run MosquittoPub(const MosquittoBroker& broker, int bursts, int burst, std::chrono::microseconds every) {
    int feed[2];
    if (pipe(feed) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(feed[0], STDIN_FILENO);
        close(feed[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string port = std::to_string(broker.Port());
        execlp("mosquitto_pub", "mosquitto_pub", "-h", "127.0.0.1", "-p", port.c_str(), "-u",
               MosquittoBroker::kUser, "-P", MosquittoBroker::kPassword, "-q", "1", "-r", "-t", "bench/pub",
               "-l", nullptr);
        _exit(127);
    }
    close(feed[0]);
    std::string lines;
    for (int i = 0; i < burst; ++i)
        lines += R"({"time":"2026-12-25T08:30:00.000Z","station":1,"value":12.5,"unit":"m3/h"})"
                 "\n";
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < bursts; ++i) {
        (void)!write(feed[1], lines.data(), lines.size());
        due += every;
        std::this_thread::sleep_until(due);
    }
    close(feed[1]);
    Run run;
    wait4(child, &run.status, 0, &run.usage);
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void Mqtt() {
    PtyServer sim;
    sim.Start();
    MosquittoBroker broker;
    qputenv("HQ5N_MQTT_USERNAME", MosquittoBroker::kUser);
    qputenv("HQ5N_MQTT_PASSWORD", MosquittoBroker::kPassword);
    const std::vector<std::string> mqtt = {"--mqtt", broker.Url("bench").toStdString()};
    constexpr int kReadings = 2000;
    constexpr int kMessages =
        11; // of an all-values reading: nine quantities, the whole and its response time
    std::chrono::microseconds pace{10000}; // between readings, as the latest run of ours had it
    // Each pair: the reader with and without publishing (the difference is what publishing costs),
    // and mosquitto_pub publishing as many messages at the pace the reader read.
    const PairRatios result = MeasurePairs(
        7,
        [&] {
            const Run ours = Query(Poll(sim.DevicePath(), kReadings, mqtt));
            const Run plain = Query(Poll(sim.DevicePath(), kReadings));
            if (!ours.Succeeded() || !plain.Succeeded())
                return -1.0;
            pace = std::chrono::microseconds(static_cast<long long>(ours.wallMs * 1000 / kReadings));
            return (CpuMs(ours.usage) - CpuMs(plain.usage)) * 1000 / (kReadings * kMessages);
        },
        [&] {
            return CpuMs(MosquittoPub(broker, kReadings, kMessages, pace).usage) * 1000 /
                   (kReadings * kMessages);
        });
    std::printf(
        "\nCPU a message published, %d all-values readings (%d messages) a run, against mosquitto_pub "
        "publishing as many at the same pace (%lld µs between readings):\n",
        kReadings, kReadings * kMessages, static_cast<long long>(pace.count()));
    result.Print("hq5n-query --mqtt against mosquitto_pub", "hq5n-query", "mosquitto_pub", "µs");

    std::printf("\nPeak RSS with MQTT, back to back:\n| readings | peak RSS |\n|---|---|\n");
    for (const int readings : {1000, 17280})
        std::printf("| %d | %ld KiB |\n", readings,
                    Query(Poll(sim.DevicePath(), readings, mqtt)).usage.ru_maxrss);
}

// A poll whose readings are kept for a broker that is away: what each reading costs to keep,
// against the same poll publishing to a broker that is up. Each run keeps into a folder of its own,
// so that no run sends what an earlier one kept.
void Outage() {
    PtyServer sim;
    sim.Start();
    MosquittoBroker broker;
    qputenv("HQ5N_MQTT_USERNAME", MosquittoBroker::kUser);
    qputenv("HQ5N_MQTT_PASSWORD", MosquittoBroker::kPassword);
    const std::string away = "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/bench";
    const auto kept = [&](const std::string& url, int readings) {
        QTemporaryDir state;
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        return Query(Poll(sim.DevicePath(), readings, {"--mqtt", url, "--mqtt-linger", "0"}));
    };
    constexpr int kReadings = 1000;
    double awayCpuUs = 0, upCpuUs = 0;
    const PairRatios pace = MeasurePairs(
        7,
        [&] {
            const Run run = kept(away, kReadings);
            awayCpuUs = CpuMs(run.usage) * 1000 / kReadings;
            return kReadings / run.wallMs * 1000;
        },
        [&] {
            const Run run = kept(broker.Url("bench").toStdString(), kReadings);
            upCpuUs = CpuMs(run.usage) * 1000 / kReadings;
            return kReadings / run.wallMs * 1000;
        });
    std::printf("\nReadings a second of a %d-reading poll, the broker away (every reading kept on disk) "
                "against up:\n",
                kReadings);
    pace.Print("broker away against up", "away", "up", "readings/s");
    std::printf("CPU a reading (last pair): %.0f µs kept, %.0f µs published\n", awayCpuUs, upCpuUs);

    std::printf("\nPeak RSS with the broker away, back to back:\n| readings kept | peak RSS |\n|---|---|\n");
    for (const int readings : {1000, 7200})
        std::printf("| %d | %ld KiB |\n", readings, kept(away, readings).usage.ru_maxrss);
    qunsetenv("XDG_STATE_HOME");
}

// One station polled back to back, the listen for a second device after its first reply
// included: all values, and two kinds of equal reply length in turn, counted reading by reading
// against the line's limit for a reply of that length.
void Limit() {
    SimulatorSettings settings;
    settings.paced = true;
    PtyServer sim(settings);
    sim.Start();
    std::printf("\nOne station at 9600 bit/s, paced, --interval 0:\n"
                "| kinds | readings | took | readings a second | the line's limit (WireTime) | share |\n"
                "|---|---|---|---|---|---|\n");
    struct Polled {
        std::vector<std::string> kinds;
        QueryKind replyLike; // a kind whose reply is as long as each of theirs
        int rounds;
    };
    const Polled polls[] = {{{"all"}, QK_ALL, 600}, {{"temperature", "pressure"}, QK_TEMPERATURE, 600}};
    for (const auto& [kinds, replyLike, rounds] : polls) {
        const Run run = Query(Poll(sim.DevicePath(), rounds, {}, kinds));
        if (!run.Succeeded()) {
            std::printf("| a poll failed |\n");
            continue;
        }
        const int readings = rounds * static_cast<int>(kinds.size());
        const double perSecond = readings / (run.wallMs / 1000.0);
        const double limit = 1e6 / static_cast<double>(WireTime(replyLike, LineSpeed::Bps9600).count());
        std::string names;
        for (const std::string& kind : kinds)
            names += (names.empty() ? "" : " ") + kind;
        std::printf("| `%s` | %d | %.2f s | %.2f | %.2f | %.0f %% |\n", names.c_str(), readings,
                    run.wallMs / 1000, perSecond, limit, 100 * perSecond / limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each figure is seen as it is measured, and kept when a later part fails.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string only = argc > 1 ? argv[1] : "";
    const std::pair<const char*, void (*)()> parts[] = {
        {"serial-server", SerialServer}, {"bus", Bus}, {"limit", Limit}, {"mqtt", Mqtt}, {"outage", Outage}};
    for (const auto& [name, part] : parts)
        if (only.empty() || only == name)
            part();
    return 0;
}
