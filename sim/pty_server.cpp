#include "sim/pty_server.h"

#include "protocol/crc16.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace hq5n::sim {

using namespace hq5n::protocol;

namespace {

// A Modbus RTU frame ends at 3.5 character times of silence: 8 ms at 4800 bit/s; a little more
// allows for the scheduler.
constexpr int kFrameSilenceMs = 10;
constexpr std::size_t kMaxFrame = 256;
// With the open watch a client is heard at once; the line is still looked at now and then, should
// an open go unseen.
constexpr int kClientWaitMs = 1000;

protocol::Failure Failed(const std::string& what) {
    return {protocol::KindOfErrno(errno), what + ": " + std::strerror(errno)};
}

speed_t SpeedConstant(int baud) { return baud == 4800 ? B4800 : B9600; }

// A start bit, eight data bits and a stop bit.
std::chrono::nanoseconds ByteTime(int baud) { return std::chrono::nanoseconds(10'000'000'000LL / baud); }

// The silence that ends a frame: 3.5 characters.
std::chrono::nanoseconds FrameSilence(int baud) { return ByteTime(baud) * 7 / 2; }

} // namespace

PtyServer::PtyServer(SimulatorSettings settings, FrameTrace trace)
    : m_settings(std::move(settings))
    , m_trace(std::move(trace)) {}

PtyServer::~PtyServer() { Stop(); }

protocol::Status PtyServer::Start() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return Failed("posix_openpt");
    std::array<char, 128> name{};
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name.data(), name.size()) != 0)
        return Failed("pseudo-terminal");
    m_devicePath = name.data();
    // The slave is opened only to set it up: a program that holds it would count as one using the
    // port, and the line settings a client chooses can be read through the master.
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return Failed(name.data());
    termios line{};
    tcgetattr(slave, &line);
    cfmakeraw(&line);
    cfsetspeed(&line, SpeedConstant(m_settings.baud));
    tcsetattr(slave, TCSANOW, &line);
    ::close(slave);
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return Failed("pipe");
    // Told when a client opens the device, so that its first request is heard at once, as a real
    // transmitter hears it; without the watch the line is looked at every few milliseconds.
    m_opened = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_opened >= 0 && inotify_add_watch(m_opened, m_devicePath.c_str(), IN_OPEN) < 0) {
        ::close(m_opened);
        m_opened = -1;
    }
    m_started = std::chrono::steady_clock::now();
    m_thread = std::thread(&PtyServer::Serve, this);
    return protocol::Done{};
}

void PtyServer::Stop() {
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    for (int* fd : {&m_master, &m_stopPipe[0], &m_stopPipe[1], &m_opened}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyServer::Configure(const SimulatorSettings& settings) {
    const std::lock_guard lock(m_mutex);
    m_settings = settings;
}

bool PtyServer::WaitForStop(std::chrono::milliseconds timeout) const {
    pollfd stop = {m_stopPipe[0], POLLIN, 0};
    return ::poll(&stop, 1, static_cast<int>(timeout.count())) > 0;
}

bool PtyServer::WaitForStopUntil(std::chrono::steady_clock::time_point deadline) const {
    // To the microsecond: a line's character takes about one millisecond, and waits rounded up to
    // whole ones would make every paced exchange late by one or two.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration(0))
        return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait = {
        static_cast<time_t>(seconds.count()),
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    pollfd stop = {m_stopPipe[0], POLLIN, 0};
    return ::ppoll(&stop, 1, &wait, nullptr) > 0;
}

bool PtyServer::WaitForClient() const {
    std::array<pollfd, 2> fds = {{{m_stopPipe[0], POLLIN, 0}, {m_opened, POLLIN, 0}}};
    // Opens queue up as events, so one that came before the wait ends it at once.
    const int ready =
        ::poll(fds.data(), m_opened >= 0 ? 2 : 1, m_opened >= 0 ? kClientWaitMs : kFrameSilenceMs);
    if (ready > 0 && fds[1].revents != 0) {
        std::array<char, 4096> events{};
        while (::read(m_opened, events.data(), events.size()) > 0) {
        }
    }
    return ready > 0 && fds[0].revents != 0;
}

bool PtyServer::LineSpeedIs(int baud) const {
    termios line{};
    return tcgetattr(m_master, &line) == 0 && cfgetospeed(&line) == SpeedConstant(baud);
}

void PtyServer::Serve() {
    std::vector<std::uint8_t> frame;
    std::chrono::steady_clock::time_point frameStart; // when its first byte came
    std::array<std::uint8_t, kMaxFrame> chunk{};
    for (;;) {
        std::array<pollfd, 2> fds = {{{m_stopPipe[0], POLLIN, 0}, {m_master, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), frame.empty() ? -1 : kFrameSilenceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[0].revents != 0)
            return;
        if (ready == 0) { // silence: whatever came is one frame
            Answer(frame, frameStart);
            ++m_handled;
            frame.clear();
            continue;
        }
        const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
        if (n <= 0) { // no client has the device open: the master reads a hang-up until one does
            if (WaitForClient())
                return;
            continue;
        }
        if (frame.empty())
            frameStart = std::chrono::steady_clock::now();
        frame.insert(frame.end(), chunk.begin(), chunk.begin() + n);
        if (frame.size() > kMaxFrame) {
            frame.clear(); // an overrun: no frame is that long
            continue;
        }
        // A frame whose CRC already checks out is answered at once rather than after the silence,
        // as a real device's interrupt handler would.
        if (frame.size() >= 4 && CrcMatches(frame, frame.size() - 2)) {
            Answer(frame, frameStart);
            ++m_handled;
            frame.clear();
        }
    }
}

void PtyServer::Answer(const std::vector<std::uint8_t>& request,
                       std::chrono::steady_clock::time_point arrived) {
    ++m_requests;
    if (m_trace)
        m_trace(false, request);
    SimulatorSettings settings;
    {
        const std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    // A pseudo-terminal hands over the whole request at once; on a line its last byte comes only
    // after all of them have crossed it.
    if (settings.paced &&
        WaitForStopUntil(arrived + static_cast<long>(request.size()) * ByteTime(settings.baud)))
        return;
    if (settings.echo)
        (void)!::write(m_master, request.data(), request.size());
    const std::optional<std::uint8_t> station = AnsweringStation(request, settings.slave);
    const auto own = [&](const std::map<std::uint8_t, int>& of, int otherwise) {
        const auto found = station ? of.find(*station) : of.end();
        return found == of.end() ? otherwise : found->second;
    };
    if (!LineSpeedIs(own(settings.baudOf, settings.baud)))
        return; // at the wrong speed the request arrives as framing errors
    if (settings.strictGap && arrived < m_replyEnd + FrameSilence(settings.baud)) {
        ++m_merged;
        return;
    }

    const double seconds =
        settings.frozen ? 0.0
                        : std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const std::vector<std::uint8_t> reply =
        station ? SlaveReply(request, EncodeValueBlock(ValuesAt(seconds, settings.fixed, *station)),
                             settings.slave)
                : std::vector<std::uint8_t>();
    if (reply.empty())
        return;
    if (const int delayMs = own(settings.replyDelayOf, settings.replyDelayMs);
        delayMs > 0 && WaitForStop(std::chrono::milliseconds(delayMs)))
        return;
    Write(reply, settings);
    if (settings.dropWhileBusy)
        DropWaitingInput();
}

void PtyServer::DropWaitingInput() {
    std::array<std::uint8_t, kMaxFrame> chunk{};
    pollfd input = {m_master, POLLIN, 0};
    while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0 &&
           ::read(m_master, chunk.data(), chunk.size()) > 0) {
    }
}

void PtyServer::Write(const std::vector<std::uint8_t>& reply, const SimulatorSettings& settings) {
    if (m_trace)
        m_trace(true, reply);
    // The reply's end is taken as its last byte is handed over, not after: a busy machine that
    // holds this thread up between the two would otherwise move the end later than the master saw
    // it, and a request sent in good time would count as too soon.
    if (!settings.paced) {
        m_replyEnd = std::chrono::steady_clock::now();
        (void)!::write(m_master, reply.data(), reply.size());
        return;
    }
    // A start bit, eight data bits and a stop bit per byte, each byte when a UART would finish it:
    // a pseudo-terminal otherwise delivers a whole frame at once.
    const auto byteTime = ByteTime(settings.baud);
    auto due = std::chrono::steady_clock::now();
    for (const std::uint8_t byte : reply) {
        due += byteTime;
        if (WaitForStopUntil(due))
            return;
        m_replyEnd = std::chrono::steady_clock::now();
        (void)!::write(m_master, &byte, 1);
    }
}

} // namespace hq5n::sim
