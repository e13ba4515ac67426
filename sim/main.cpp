// hq5n-sim: a simulated HQ5N transmitter on a pseudo-terminal, for demonstrations and for testing
// any Modbus RTU master without hardware.

#include "language/translation.h"
#include "language/user_language.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"
#include "protocol/station_number.h"
#include "protocol/unit_names.h"
#include "sim/pty_server.h"
#include "version_number.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace hq5n::protocol;
using namespace hq5n::sim;
using hq5n::language::Tr;

namespace {

// ParseOptions matches the option names by hand and kFaultNames holds the fault modes, so a new
// option or mode has to be added here as well.
constexpr const char* kUsage = hq5n::language::Translatable(R"(Usage: hq5n-sim [OPTION]...
Serves a simulated HQ5N flow transmitter (Modbus RTU slave) on a new pseudo-terminal and prints
its device path. Stops on Ctrl-C, SIGTERM, SIGHUP or when its standard output is closed.

  --link PATH          also make PATH a symbolic link to the device (removed on exit)
  --station LIST       the addresses of the transmitters on the bus, 1 to 247, as 1,3,5-9
                       (default 1); each has values of its own
  --baud 4800|9600     line speed the transmitter listens at (default 9600)
  --broadcast-silent   treat address 0 as a broadcast and never answer it (default: answer it
                       with the station's own address, as many field devices do)
  --fixed              hold every value at its start value instead of letting it move
  --set NAME=VALUE     hold one value fixed; NAME is one of instant-flow, working-flow, total-low,
                       total-high, temperature, pressure, frequency, current, unit (a code below)
  --fault MODE         misbehave: none, silent, truncated, bad-crc, garbage, exception
  --exception CODE     the exception code the exception fault answers with (default 4)
  --delay MS           wait MS milliseconds before each reply
  --busy queue|drop    requests that arrive while a reply is delayed or sent: answered in turn
                       afterwards, each after its own delay (queue, the default), or never heard
  --pace               keep to the line's character rate (10 bits a byte), as on a real line:
                       answer only once the request would have crossed it, and send replies
                       byte by byte, instead of all at once
  --echo               give every request back before answering it, as a half-duplex RS-485
                       adapter whose receiver stays on does
  --strict-gap         time frames as a strict device does: a request that begins less than 3.5
                       characters after the end of a reply is taken as the reply's tail and never
                       answered
  --trace              show every frame received (<) and sent (>) in hex on standard error
  --help               show this text
  --version            show the version
)");

// The usage, ending with the unit codes --set unit= takes, from the unit table.
std::string UsageText() {
    std::string text = Tr(kUsage);
    text += "\n" + Tr("Unit codes:");
    // A unit's code is its index in the table, so the order of g_UnitNames decides what --set
    // unit= means.
    for (std::size_t code = 0; code < g_UnitNames.size(); ++code)
        text += (code == 0 ? " " : ", ") + std::to_string(code) + ' ' + std::string(g_UnitNames[code]);
    return text + "\n";
}

// Pairs a --fault argument with the behaviour it selects in the slave's settings.
struct FaultName {
    std::string_view name;
    Fault fault;
};

constexpr FaultName kFaultNames[] = {
    {"none", Fault::None},      {"silent", Fault::Silent},   {"truncated", Fault::Truncated},
    {"bad-crc", Fault::BadCrc}, {"garbage", Fault::Garbage}, {"exception", Fault::Exception},
};

// Ends the program with status 2, usage text on standard error. Being noreturn, it lets FaultNamed
// finish without a return value and lets callers go on as if their input were valid. It is reached
// only while options are parsed, before there is a claim, link or server thread to clean up.
[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "hq5n-sim: " << problem << "\n\n" << UsageText();
    std::exit(2);
}

long Number(const std::string& text, long low, long high, const char* option) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An empty text has to be tested by itself, because strtol then leaves `end` on the terminator
    // as after a full match. "9600x" fails as `end` stops at the x.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        Usage(Tr("{1} wants a number from {2} to {3}", {option, std::to_string(low), std::to_string(high)}));
    return value;
}

void SetFixed(SimulatorSettings& settings, const std::string& assignment) {
    const auto equals = assignment.find('=');
    // Without a '=' the position is npos and substr yields the whole text, which the next test
    // then rejects. For "pressure=101.3" the position is 8, the name "pressure" and the value
    // "101.3".
    const auto kind = QueryKindNamed(std::string_view(assignment).substr(0, equals));
    // QK_ALL is the size of the `fixed` array, not a slot in it, so it must not get through to the
    // index below.
    if (equals == std::string::npos || !kind || *kind == QK_ALL)
        Usage(Tr("--set wants NAME=VALUE with a quantity's name, not '{1}'", {assignment}));
    char* end = nullptr;
    const std::string value = assignment.substr(equals + 1);
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0')
        Usage(Tr("--set {1}: the value is not a number", {assignment}));
    // ValuesAt puts this value over the computed one at the end, so fixing one quantity does not
    // change those derived from it: a fixed instant-flow leaves the current moving. A repeated
    // name keeps its last value.
    settings.fixed[static_cast<std::size_t>(*kind)] = number;
}

std::vector<std::uint8_t> Stations(const std::string& text) {
    const auto stations = ParseStationList(text);
    // Address 0 is the Modbus broadcast and 248 to 255 are reserved, so none of them can be a
    // station of its own.
    if (!stations || std::any_of(stations->begin(), stations->end(), [](int s) { return s < 1 || s > 247; }))
        Usage(Tr("--station wants addresses from 1 to 247, each once, as 1,3,5-9"));
    return *stations;
}

Fault FaultNamed(const std::string& name) {
    // The match is exact, including case.
    for (const FaultName& entry : kFaultNames)
        if (entry.name == name)
            return entry.fault;
    Usage(Tr("unknown fault mode '{1}'", {name}));
}

// The absolute form of `path`, whose last part need not exist.
std::string Absolute(const std::string& path) {
    const auto slash = path.rfind('/');
    // Only the directory is resolved, since realpath needs an existing path and would follow an
    // existing link to its device. "bus" resolves ".", "/bus" resolves "/" and "dev/bus" resolves
    // "dev". Different spellings of one place thus give the same name for ClaimLink.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(dir.c_str(), nullptr);
    if (!real)
        return path;
    std::string absolute =
        std::string(real) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    // realpath allocated the buffer, so it is released with free once copied.
    std::free(real);
    return absolute;
}

// Held for the life of the simulator serving `link`: a name in the abstract socket namespace,
// which the kernel releases when the process ends however it ends, so no stale lock is left.
int ClaimLink(const std::string& link) {
    // The caller keeps the returned descriptor open for as long as it holds the link; closing it
    // gives up the claim. A failure returns -1.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "hq5n-sim:" + Absolute(link);
    // One byte of sun_path is set aside for the leading zero that marks an abstract name. That
    // zero comes from the initialiser above, and the copy starts behind it.
    const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    name.copy(address.sun_path + 1, length);
    // Every byte within the given length belongs to an abstract name, so the length must cover
    // exactly the family, the zero and the name. "hq5n-sim:/tmp/bus" has 17 characters, which
    // makes 2 + 1 + 17 = 20 on Linux. bind fails if another process holds the same name.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Replaces a stale link from an earlier run, never anything else.
bool MakeLink(const std::string& target, const std::string& link) {
    struct stat existing {};
    // lstat looks at the link itself, so a link whose device is gone is still found. A file or
    // directory is left alone, and symlink then fails with EEXIST for main to report. Call this
    // only with the claim held, or a running simulator's link could be replaced.
    if (lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        unlink(link.c_str());
    return symlink(target.c_str(), link.c_str()) == 0;
}

// Removes `link` only while it still leads to our device: another program may have taken the name.
void RemoveOwnLink(const std::string& link, const std::string& device) {
    std::array<char, 4096> target{};
    // readlink does not terminate the text, so its length comes from n. If the name is gone or is
    // no longer a link, n is -1 and nothing is removed.
    const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
    if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == device)
        unlink(link.c_str());
}

// Called on the server's thread while it handles a request. Frames go to standard error, which
// keeps standard output to the device path alone.
void TraceFrame(bool sent, const std::vector<std::uint8_t>& frame) {
    std::fputs(TraceLine(std::chrono::system_clock::now(), sent ? '>' : '<', frame).c_str(), stderr);
}

// True once nobody can read our standard output any more (the pipe's reader is gone, the
// terminal hung up): a simulator started by a script ends with it.
bool OutputClosed() {
    pollfd out = {STDOUT_FILENO, 0, 0};
    // poll reports POLLERR and POLLHUP even though no events are asked for, and the zero timeout
    // makes this a check without waiting.
    return poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

// What the command line asks for.
struct Options {
    SimulatorSettings settings;
    // Empty when no link is wanted; main then skips the claim, the link and its removal.
    std::string link;
    bool trace = false;
};

// Reads the command line; --help and --version are answered and end the program here, as does a
// usage error.
Options ParseOptions(int argc, char** argv) {
    Options options;
    SimulatorSettings& settings = options.settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the following argument as it stands and moves `i` past it, so it may be called
        // only once for each option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(Tr("{1} wants a value", {option}));
            return argv[++i];
        };
        // Arguments are handled from left to right, so a usage error ahead of --help or --version
        // ends the program first.
        if (option == "--help") {
            std::cout << UsageText();
            std::exit(0);
        } else if (option == "--version") {
            std::cout << "hq5n-sim " HQ5N_VERSION "\n";
            std::exit(0);
        } else if (option == "--link") {
            options.link = value();
        } else if (option == "--station") {
            settings.slave.stations = Stations(value());
        } else if (option == "--baud") {
            settings.baud = static_cast<int>(Number(value(), 4800, 9600, "--baud"));
            // The range alone would let through speeds in between, such as 5000.
            if (settings.baud != 4800 && settings.baud != 9600)
                Usage(Tr("--baud wants 4800 or 9600"));
        } else if (option == "--broadcast-silent") {
            settings.slave.answerAddressZero = false;
        } else if (option == "--fixed") {
            settings.frozen = true;
        } else if (option == "--set") {
            SetFixed(settings, value());
        } else if (option == "--fault") {
            settings.slave.fault = FaultNamed(value());
        } else if (option == "--exception") {
            // The limits 0 to 255 make the narrowing to one byte lossless.
            settings.slave.exceptionCode = static_cast<std::uint8_t>(Number(value(), 0, 255, "--exception"));
        } else if (option == "--pace") {
            settings.paced = true;
        } else if (option == "--echo") {
            settings.echo = true;
        } else if (option == "--strict-gap") {
            settings.strictGap = true;
        } else if (option == "--trace") {
            options.trace = true;
        } else if (option == "--busy") {
            const std::string mode = value();
            if (mode != "queue" && mode != "drop")
                Usage(Tr("--busy wants queue or drop"));
            settings.dropWhileBusy = mode == "drop";
        } else if (option == "--delay") {
            settings.replyDelayMs = static_cast<int>(Number(value(), 0, 60000, "--delay"));
        } else {
            Usage(Tr("unknown option '{1}'", {option}));
        }
    }
    return options;
}

// Until a stop signal (blocked by the caller) comes or standard output is closed.
void ServeUntilStopped(const sigset_t& stopSignals) {
    // 200 ms, so a closed output is noticed within about a fifth of a second even though no signal
    // comes.
    const timespec tick = {0, 200'000'000};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        // A timeout returns -1 and only leads to the output check. SIGPIPE does not end the
        // service by itself: it is taken off the pending signals, and OutputClosed decides.
        if ((signal > 0 && signal != SIGPIPE) || OutputClosed())
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Comes first because the usage text and the messages of ParseOptions are already translated.
    hq5n::language::UseUsersLanguage();
    const Options options = ParseOptions(argc, argv);
    const std::string& link = options.link;
    int claim = -1;
    // The claim comes before the server and the link, so a second simulator for the same link
    // gives up without touching the first one's.
    if (!link.empty() && (claim = ClaimLink(link)) < 0) {
        std::cerr << "hq5n-sim: " << Tr("another hq5n-sim is serving {1}", {link}) << '\n';
        return 1;
    }

    // Taken before the server thread starts, so that the signals reach sigwait below only. A
    // write to a closed output fails instead of killing us before the link is removed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&stopSignals, stop);
    // A blocked signal stays pending, so a Ctrl-C during start-up is picked up by
    // ServeUntilStopped and still gets the full clean-up.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // An empty FrameTrace tests false in the server, which then skips tracing.
    PtyServer server(options.settings, options.trace ? FrameTrace(TraceFrame) : FrameTrace());
    if (const hq5n::protocol::Status started = server.Start(); !started) {
        std::cerr << "hq5n-sim: " << Tr("cannot create a pseudo-terminal: {1}", {started.Reason()}) << '\n';
        return 1;
    }
    // On failure the return destroys `server`, whose destructor stops the thread and closes the
    // terminal.
    if (!link.empty() && !MakeLink(server.DevicePath(), link)) {
        std::cerr << "hq5n-sim: " << Tr("cannot create the link {1}: {2}", {link, std::strerror(errno)})
                  << '\n';
        return 1;
    }
    // Printed only once the link exists, so a script that waits for this line can open either
    // path. The flush matters when output goes to a pipe, which would otherwise hold the line
    // back.
    std::cout << server.DevicePath() << std::endl;
    ServeUntilStopped(stopSignals);
    server.Stop();
    // Stop leaves DevicePath() unchanged, so it can still be compared with the link's target.
    if (!link.empty())
        RemoveOwnLink(link, server.DevicePath());
    // Released last. Once Stop has freed the terminal, a new simulator may get the same device
    // path; if it could also claim the link by then, RemoveOwnLink would take the new link for
    // ours and delete it.
    if (claim >= 0)
        close(claim);
    return 0;
}
