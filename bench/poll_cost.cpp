// Targets, for a reader that runs for weeks:
//   memory: hq5n-query's peak RSS after 10,000 readings is within 1 MiB of its peak after 100, and
//           the window's RSS grows by less than 1 MiB over 200 queries (no growth per reading);
//   CPU:    polling every 10 ms and every second, hq5n-query spends no more CPU time per reading
//           than mbpoll's polling mode (a libmodbus master) reading the same 17 registers from the
//           same simulated transmitter.
//
// Usage: poll_cost [READINGS [PROGRAM]]   (default 10000 readings of this build's hq5n-query; measure
// a release build's, build/run/cli/hq5n-query, for the CPU target; that part needs mbpoll:
// apt-get install mbpoll)

#include "measure_program.h"
#include "sim/pty_server.h"
#include "support/dialog_fixture.h"

#include <QApplication>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace hq5n::sim;

namespace {

std::string g_query = HQ5N_QUERY;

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

// Per reading of a long poll: the CPU time of a poll less that of one reading, which is start-up,
// both programs reading from the same hq5n-sim.
// hq5n-sim as its own program, as a user runs it, with every request it takes in its trace.
class SimProgram {
  public:
    SimProgram() {
        std::snprintf(m_trace, sizeof m_trace, "/tmp/hq5n-poll-cost-XXXXXX");
        const int trace = mkstemp(m_trace);
        int out[2];
        if (trace < 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(trace, STDERR_FILENO);
            execl(HQ5N_SIM, HQ5N_SIM, "--fixed", "--trace", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(trace);
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            m_port += c;
        m_out = out[0]; // held open: the simulator ends when its output is closed
    }
    ~SimProgram() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        close(m_out);
        unlink(m_trace);
    }
    const std::string& Port() const { return m_port; }
    int Requests() const {
        std::FILE* trace = std::fopen(m_trace, "r");
        int requests = 0;
        for (char line[512]; trace && std::fgets(line, sizeof line, trace);)
            requests += std::strstr(line, "Z < ") != nullptr;
        if (trace)
            std::fclose(trace);
        return requests;
    }

  private:
    char m_trace[64] = {};
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_port;
};

// CPU time per reading of a poll, start-up left out, as counted by the transmitter.
double PerReadingUs(const SimProgram& sim, const std::vector<std::string>& once,
                    const std::vector<std::string>& polling, int stopAfterMs) {
    const Run start = Measure(once, -1, true);
    const int before = sim.Requests();
    const Run poll = Measure(polling, stopAfterMs, true);
    return 1e3 * (CpuMs(poll.usage) - CpuMs(start.usage)) / (sim.Requests() - before - 1);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The CPU time per reading of a poll every `intervalMs`, ours against mbpoll's polling mode.
void ReaderCpu(const SimProgram& sim, const std::string& mbpoll, int intervalMs, int polls, int runs) {
    const std::string interval = std::to_string(intervalMs);
    const std::vector<std::string> ours = {g_query, "--port", sim.Port(), "--format", "json", "all"};
    auto oursPolling = ours;
    oursPolling.insert(oursPolling.end() - 1, {"--interval", interval, "--count", std::to_string(polls)});
    const std::vector<std::string> theirs = {mbpoll, "-m", "rtu", "-b", "9600",   "-P",
                                             "none", "-a", "1",   "-t", "4",      "-r",
                                             "1",    "-c", "17",  "-l", interval, sim.Port()};
    auto theirsOnce = theirs;
    theirsOnce.insert(theirsOnce.end() - 1, "-1");
    // The machine's own load moves both figures by a third from one run to the next: runs taken
    // in turns, and their medians compared. mbpoll polls until Ctrl-C, sleeping between readings:
    // it gets the time for about as many, and is counted by the requests the transmitter took.
    std::vector<double> ourRuns, theirRuns;
    for (int run = 0; run < runs; ++run) {
        ourRuns.push_back(PerReadingUs(sim, ours, oursPolling, -1));
        theirRuns.push_back(PerReadingUs(sim, theirsOnce, theirs, polls * (intervalMs + 1)));
    }
    std::printf("CPU time per reading, polling every %d ms, start-up left out (median of %d runs of %d):\n"
                "  hq5n-query  %7.1f us\n  mbpoll      %7.1f us\n  ratio       %7.2f (target: at most 1)\n",
                intervalMs, runs, polls, Median(ourRuns), Median(theirRuns),
                Median(ourRuns) / Median(theirRuns));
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
    const std::string mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll")).toStdString();
    if (mbpoll.empty()) {
        std::printf("CPU per reading: mbpoll is not installed (apt-get install mbpoll)\n");
    } else {
        const SimProgram transmitter;
        ReaderCpu(transmitter, mbpoll, 10, 1000, 5);
        ReaderCpu(transmitter, mbpoll, 1000, 30, 3);
    }
    WindowMemory();
    return 0;
}
