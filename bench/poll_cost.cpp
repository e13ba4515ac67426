// Targets, for a reader that runs for weeks:
//   memory: hq5n-query's peak RSS after 10,000 readings is within 1 MiB of its peak after 100, and
//           the window's RSS grows by less than 1 MiB over 200 queries (no growth per reading);
//   CPU:    polling every 10 ms, hq5n-query spends no more CPU time per reading than mbpoll (a
//           libmodbus master) reading the same 17 registers from the same simulated transmitter.
//
// Usage: poll_cost [READINGS [PROGRAM]]   (default 10000 readings of this build's hq5n-query; measure
// a release build's, build/run/cli/hq5n-query, for the CPU target; that part needs mbpoll:
// apt-get install mbpoll)

#include "sim/pty_server.h"
#include "support/dialog_fixture.h"

#include <QApplication>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_query = HQ5N_QUERY;

struct Run {
    rusage usage{};
    std::string out;
};

// Runs a program to its end, or until `stopAfter` ms have passed and it is sent SIGINT.
Run Measure(const std::vector<std::string>& command, int stopAfterMs = -1) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (stopAfterMs >= 0) {
        usleep(static_cast<useconds_t>(stopAfterMs) * 1000);
        kill(child, SIGINT);
    }
    Run run;
    char chunk[65536];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        run.out.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    wait4(child, &status, 0, &run.usage);
    return run;
}

double CpuMs(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

void ReaderMemory(const std::string& port, int readings) {
    std::printf("hq5n-query --interval 0 all, peak RSS:\n");
    for (const int count : {100, readings}) {
        const Run run = Measure({g_query, "--port", port, "--format", "json", "--interval", "0", "--count",
                                 std::to_string(count), "all"});
        std::printf("  after %6d readings  %6ld KiB  (%d with values)\n", count, run.usage.ru_maxrss,
                    Occurrences(run.out, "\"values\""));
    }
}

// Per reading of a long poll: the CPU time of a poll less that of one reading, which is start-up.
void ReaderCpu(const PtyServer& sim) {
    const std::string port = sim.DevicePath();
    const int polls = 1000;
    const std::vector<std::string> ours = {g_query, "--port", port, "--format", "json", "all"};
    auto oursPolling = ours;
    oursPolling.insert(oursPolling.end() - 1, {"--interval", "10", "--count", std::to_string(polls)});
    const Run ourStart = Measure(ours);
    const Run ourPoll = Measure(oursPolling);
    const int ourReadings = Occurrences(ourPoll.out, "\"values\"");
    const double ourCost = 1e3 * (CpuMs(ourPoll.usage) - CpuMs(ourStart.usage)) / (ourReadings - 1);
    std::printf("CPU time per reading, polling every 10 ms (start-up left out):\n"
                "  hq5n-query  %7.1f us  (%d readings; start-up %.1f ms)\n",
                ourCost, ourReadings, CpuMs(ourStart.usage));
    const std::string mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll")).toStdString();
    if (mbpoll.empty()) {
        std::printf("  mbpoll      not installed (apt-get install mbpoll)\n");
        return;
    }
    const std::vector<std::string> theirs = {mbpoll, "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1",
                                             "-t",   "4",  "-r",  "1",  "-c",   "17", "-l",   "10", port};
    auto theirsOnce = theirs;
    theirsOnce.insert(theirsOnce.end() - 1, "-1");
    const Run theirStart = Measure(theirsOnce);
    // mbpoll polls until Ctrl-C, sleeping 10 ms between readings: give it the time for as many,
    // and count its requests at the transmitter (its output is lost with the signal).
    const int before = sim.RequestsReceived();
    const Run theirPoll = Measure(theirs, polls * 11);
    const int theirReadings = sim.RequestsReceived() - before;
    const double theirCost = 1e3 * (CpuMs(theirPoll.usage) - CpuMs(theirStart.usage)) / (theirReadings - 1);
    std::printf(
        "  mbpoll      %7.1f us  (%d readings; start-up %.1f ms)\n  ratio       %7.2f (target: at most 1)\n",
        theirCost, theirReadings, CpuMs(theirStart.usage), ourCost / theirCost);
}

void WindowMemory() {
    DialogDriver ui(std::chrono::milliseconds(0));
    ui.StartOnSimulator();
    long before = 0;
    for (int query = 1; query <= 200; ++query) {
        ui.dlg->OnAllValues();
        ui.WaitUntilIdle();
        ui.notices.Take();
        if (query == 20)
            before = ResidentKiB();
    }
    std::printf(
        "the window, RSS:\n  after  20 queries  %6ld KiB\n  after 200 queries  %6ld KiB  (%+ld KiB)\n",
        before, ResidentKiB(), ResidentKiB() - before);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int readings = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
    if (argc > 2)
        g_query = argv[2];
    SimulatorSettings settings;
    settings.frozen = true;
    PtyServer sim(settings);
    sim.Start();
    ReaderMemory(sim.DevicePath(), readings);
    ReaderCpu(sim);
    WindowMemory();
    return 0;
}
