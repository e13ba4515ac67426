// Targets, for the plant's page (hq5n-query --http):
//   history: the history's size after a year of ten stations polled every 5 s stays bounded (its
//            tiers hold a day of readings, a month of minutes and the year's hours), and a week's
//            trend is answered in at most 100 ms;
//   cpu:     what a reading costs to put on the board and in the history: CPU time of a poll with
//            --http paired against the same poll without it;
//   load:    the page's load in headless Chromium, paired against Chromium loading an empty page.
//
// The year is written fast, through the history itself with the readings' times made up, in the
// shape a year leaves: hourly readings for its first 334 days (all the hours tier keeps of them),
// one a minute for the next 30 (the minutes tier's month) and one every 5 s on its last day (the
// readings tier's). Each tier then holds what a year of 5 s readings leaves in it.
//
// Usage: plant_page [history|cpu|load]   (all by default; a release build: cmake --preset bench &&
// cmake --build --preset bench --target plant_page && build/bench/bench/plant_page; needs chromium,
// which scripts/test installs)

#include "measure_program.h"
#include "pair_ratios.h"
#include "plant/history.h"
#include "sim/pty_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace hq5n::protocol;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long long kSecond = 1000;
constexpr long long kMinute = 60 * kSecond;
constexpr long long kHour = 60 * kMinute;
constexpr long long kDay = 24 * kHour;
constexpr long long kYearStart = 1'767'225'600'000; // 2026-01-01 UTC
constexpr int kStations = 10;

hq5n::reader::Reading AllValues(std::uint8_t station, long long ms) {
    hq5n::reader::Reading reading;
    reading.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    reading.station = station;
    reading.kind = QK_ALL;
    reading.reply.status = ReplyStatus::Values;
    const double wave = static_cast<double>(ms % (10 * kMinute)) / static_cast<double>(10 * kMinute);
    const float values[] = {12.5f + static_cast<float>(wave), 14.0f, 0, 0, 23.4f, 101.3f, 125.0f, 12.0f};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto kind = static_cast<QueryKind>(k);
        reading.reply.values.items[k] =
            kind == QK_TOTAL_LOW
                ? Quantity{kind, Thousandths{static_cast<std::uint32_t>(ms / 1000 % 1000000)}}
            : kind == QK_TOTAL_HIGH ? Quantity{kind, Count{static_cast<std::uint32_t>(ms / kDay)}}
                                    : Quantity{kind, values[k]};
    }
    reading.reply.values.count = 8;
    return reading;
}

long long FileBytes(const std::string& path) {
    long long bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        struct stat status {};
        if (stat((path + suffix).c_str(), &status) == 0)
            bytes += status.st_size;
    }
    return bytes;
}

void History() {
    QTemporaryDir folder;
    const std::string path = folder.filePath("year.history").toStdString();
    const auto start = Clock::now();
    long long readings = 0;
    {
        auto history = hq5n::plant::History::Open(path);
        if (!history) {
            std::printf("cannot open %s: %s\n", path.c_str(), history.Reason().c_str());
            return;
        }
        const auto write = [&](long long from, long long to, long long step) {
            for (long long ms = from; ms < to; ms += step) {
                for (int station = 1; station <= kStations; ++station)
                    (*history)->Add(AllValues(static_cast<std::uint8_t>(station), ms));
                readings += kStations;
            }
        };
        write(kYearStart, kYearStart + 334 * kDay, kHour);
        write(kYearStart + 334 * kDay, kYearStart + 364 * kDay, kMinute);
        write(kYearStart + 364 * kDay, kYearStart + 365 * kDay, 5 * kSecond);
    }
    const double writeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "\nThe history after a year of %d stations polled every 5 s (%lld readings written, in %.1f s):\n"
        "| file | size |\n|---|---|\n| %s | %.1f MiB |\n",
        kStations, readings, writeSeconds, "year.history (with its WAL)",
        static_cast<double>(FileBytes(path)) / (1 << 20));

    auto history = hq5n::plant::History::Open(path);
    if (!history)
        return;
    const auto end =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(kYearStart + 365 * kDay));
    std::printf("\nA trend of one station's flow, 21 answers each:\n| span | points | median | slowest |\n"
                "|---|---|---|---|\n");
    for (const auto& [name, span] :
         {std::pair{"hour", hq5n::plant::Span::Hour}, std::pair{"day", hq5n::plant::Span::Day},
          std::pair{"week", hq5n::plant::Span::Week}, std::pair{"year", hq5n::plant::Span::Year}}) {
        std::vector<double> ms;
        std::size_t points = 0;
        for (int i = 0; i < 21; ++i) {
            const auto begun = Clock::now();
            points = (*history)->Trend(3, QK_INSTANT_FLOW, span, end).size();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        }
        std::printf("| %s | %zu | %.1f ms | %.1f ms |\n", name, points, PairRatios::At(ms, 0.5),
                    PairRatios::At(ms, 1.0));
    }
}

std::vector<std::string> Poll(const std::string& port, int readings) {
    return {HQ5N_QUERY, "--port", port, "--interval", "0", "--count", std::to_string(readings),
            "--quiet",  "all"};
}

void Cpu() {
    hq5n::sim::PtyServer sim;
    sim.Start();
    constexpr int kReadings = 2000;
    const PairRatios result = MeasurePairs(
        9,
        [&] {
            QTemporaryDir state;
            qputenv("XDG_STATE_HOME", state.path().toUtf8());
            std::vector<std::string> command = Poll(sim.DevicePath(), kReadings);
            command.insert(command.end() - 1, {"--http", "127.0.0.1:0"});
            const Run run = Measure(command, -1, true);
            return run.Succeeded() ? CpuMs(run.usage) * 1000 / kReadings : -1;
        },
        [&] {
            const Run run = Measure(Poll(sim.DevicePath(), kReadings), -1, true);
            return run.Succeeded() ? CpuMs(run.usage) * 1000 / kReadings : -1;
        });
    std::printf("\nCPU an all-values reading, %d back to back a run on a pseudo-terminal:\n", kReadings);
    result.Print("with --http (board and history) against without", "with", "without", "µs");
}

// Chromium to the page's load, as a browser opening it does; its wall time.
double Load(const std::string& url) {
    const Run run = Measure(
        {"chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--dump-dom", url},
        -1, true);
    return run.Succeeded() ? run.wallMs : -1;
}

void PageLoad() {
    hq5n::sim::PtyServer sim;
    sim.Start();
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const std::string said = state.filePath("said").toStdString();
    const std::string command = std::string(HQ5N_QUERY) + " --port " + sim.DevicePath() +
                                " --interval 1000 --quiet --http 127.0.0.1:0 all 2>" + said + " & echo $!";
    FILE* started = popen(command.c_str(), "r");
    int pid = 0;
    if (!started || std::fscanf(started, "%d", &pid) != 1)
        return;
    pclose(started);
    std::string url;
    for (int i = 0; i < 100 && url.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(said);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (const auto at = text.find("http://"); at != std::string::npos)
            url = text.substr(at, text.find_first_of(", \n", at) - at);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5)); // some trend to draw
    const std::string blank = state.filePath("blank.html").toStdString();
    std::ofstream(blank) << "<!DOCTYPE html><title>blank</title>";
    const PairRatios result = MeasurePairs(
        9, [&] { return Load(url); }, [&] { return Load("file://" + blank); });
    kill(pid, SIGTERM);
    std::printf("\nThe page loaded in headless Chromium (to its load event, a fresh browser each time):\n");
    result.Print("the plant's page against an empty page", "page", "empty");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "history")
        History();
    if (only.empty() || only == "cpu")
        Cpu();
    if (only.empty() || only == "load")
        PageLoad();
}
