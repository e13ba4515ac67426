// hq5n-sim: a simulated HQ5N transmitter on a pseudo-terminal, for demonstrations and for testing
// any Modbus RTU master without hardware.

#include "protocol/query_names.h"
#include "sim/pty_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage = R"(Usage: hq5n-sim [OPTION]...
Serves a simulated HQ5N flow transmitter (Modbus RTU slave) on a new pseudo-terminal and prints
its device path. Stops on Ctrl-C or SIGTERM.

  --link PATH          also make PATH a symbolic link to the device (removed on exit)
  --station N          station address, 1 to 247 (default 1)
  --baud 4800|9600     line speed the transmitter listens at (default 9600)
  --broadcast-silent   treat address 0 as a broadcast and never answer it (default: answer it
                       with the station's own address, as many field devices do)
  --fixed              hold every value at its start value instead of letting it move
  --set NAME=VALUE     hold one value fixed; NAME is one of instant-flow, working-flow, total-low,
                       total-high, temperature, pressure, frequency, current, unit (a unit code)
  --fault MODE         misbehave: none, silent, truncated, bad-crc, garbage, exception
  --exception CODE     the exception code the exception fault answers with (default 4)
  --delay MS           wait MS milliseconds before each reply
  --help               show this text
)";

struct FaultName {
    std::string_view name;
    Fault fault;
};

constexpr FaultName kFaultNames[] = {
    {"none", Fault::None},      {"silent", Fault::Silent},   {"truncated", Fault::Truncated},
    {"bad-crc", Fault::BadCrc}, {"garbage", Fault::Garbage}, {"exception", Fault::Exception},
};

[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "hq5n-sim: " << problem << "\n\n" << kUsage;
    std::exit(2);
}

long Number(const std::string& text, long low, long high, const char* option) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        Usage(std::string(option) + " wants a number from " + std::to_string(low) + " to " +
              std::to_string(high));
    return value;
}

void SetFixed(SimulatorSettings& settings, const std::string& assignment) {
    const auto equals = assignment.find('=');
    const auto kind = QueryKindNamed(std::string_view(assignment).substr(0, equals));
    if (equals == std::string::npos || !kind || *kind == QK_ALL)
        Usage("--set wants NAME=VALUE with a quantity's name, not '" + assignment + "'");
    char* end = nullptr;
    const std::string value = assignment.substr(equals + 1);
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0')
        Usage("--set " + assignment + ": the value is not a number");
    settings.fixed[static_cast<std::size_t>(*kind)] = number;
}

Fault FaultNamed(const std::string& name) {
    for (const FaultName& entry : kFaultNames)
        if (entry.name == name)
            return entry.fault;
    Usage("unknown fault mode '" + name + "'");
}

// Replaces a stale link from an earlier run, never anything else.
bool MakeLink(const std::string& target, const std::string& link) {
    struct stat existing {};
    if (lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        unlink(link.c_str());
    return symlink(target.c_str(), link.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    SimulatorSettings settings;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(option + " wants a value");
            return argv[++i];
        };
        if (option == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (option == "--link") {
            link = value();
        } else if (option == "--station") {
            settings.slave.station = static_cast<int>(Number(value(), 1, 247, "--station"));
        } else if (option == "--baud") {
            settings.baud = static_cast<int>(Number(value(), 4800, 9600, "--baud"));
            if (settings.baud != 4800 && settings.baud != 9600)
                Usage("--baud wants 4800 or 9600");
        } else if (option == "--broadcast-silent") {
            settings.slave.answerAddressZero = false;
        } else if (option == "--fixed") {
            settings.frozen = true;
        } else if (option == "--set") {
            SetFixed(settings, value());
        } else if (option == "--fault") {
            settings.slave.fault = FaultNamed(value());
        } else if (option == "--exception") {
            settings.slave.exceptionCode = static_cast<std::uint8_t>(Number(value(), 0, 255, "--exception"));
        } else if (option == "--delay") {
            settings.replyDelayMs = static_cast<int>(Number(value(), 0, 60000, "--delay"));
        } else {
            Usage("unknown option '" + option + "'");
        }
    }

    // Taken before the server thread starts, so that the signals reach sigwait below only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PtyServer server(settings);
    try {
        server.Start();
    } catch (const std::exception& error) {
        std::cerr << "hq5n-sim: cannot create a pseudo-terminal: " << error.what() << '\n';
        return 1;
    }
    if (!link.empty() && !MakeLink(server.DevicePath(), link)) {
        std::cerr << "hq5n-sim: cannot create the link " << link << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::cout << server.DevicePath() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    if (!link.empty())
        unlink(link.c_str());
    return 0;
}
