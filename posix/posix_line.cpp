#include "posix/posix_line.h"

#include "posix/open_failure.h"
#include "posix/port_name.h"
#include "posix/reserved_terminals.h"
#include "protocol/time_left.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace hq5n::posix {

using namespace hq5n::protocol;

namespace {

speed_t TermiosSpeed(LineSpeed speed) { return speed == LineSpeed::Bps4800 ? B4800 : B9600; }

bool Configure(int fd, LineSpeed speed) {
    termios line{};
    if (tcgetattr(fd, &line) != 0)
        return false;
    // Every setting: the previous program's would otherwise persist.
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, TermiosSpeed(speed));
    cfsetospeed(&line, TermiosSpeed(speed));
    return tcsetattr(fd, TCSANOW, &line) == 0 && tcflush(fd, TCIOFLUSH) == 0;
}

} // namespace

Status PosixLine::Open(const std::string& path, LineSpeed speed) {
    Close();
    // The lock's refusal names the program holding it; anything else is told from the device.
    const auto failed = [&](int openError) {
        return m_lock.Refusal().empty() ? OpenFailure(path, openError)
                                        : Failure{FailureKind::InUse, m_lock.Refusal()};
    };
    // The device itself, not the name typed: the lock is taken by device, and a second name for
    // the same device must not get past it.
    std::error_code error;
    const std::string device = std::filesystem::canonical(path, error).string();
    if (error || !NotReserved(device) || !m_lock.Take(device))
        return failed(0);
    m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openError = m_fd < 0 ? errno : 0;
    if (m_fd < 0 || ioctl(m_fd, TIOCEXCL) != 0 || !Configure(m_fd, speed)) {
        Close();
        return failed(openError);
    }
    m_spacing = FrameSpacing(speed);
    m_watch.Start(device);
    m_identity = LineIdentity(device);
    m_earlier.Look(device);
    return Done{};
}

std::string PosixLine::Intruder() { return m_earlier.Intruder(m_watch); }

std::string PosixLine::EarlierHolder() { return m_earlier.StillHolding(); }

void PosixLine::Close() {
    m_earlier.Forget();
    m_watch.Stop();
    if (m_fd >= 0) {
        tcflush(m_fd, TCIOFLUSH);
        // A pseudo-terminal outlives our descriptor and would stay exclusive, refusing the next
        // program that is not root.
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
    m_lock.Release();
}

bool PosixLine::CloseIfGone() {
    // A hung-up terminal (adapter unplugged, pseudo-terminal's far end closed) fails every ioctl.
    termios line{};
    if (m_fd >= 0 && tcgetattr(m_fd, &line) == 0)
        return false;
    Close();
    return true;
}

LineInput PosixLine::Take(LineBytes& bytes, int timeoutMs) {
    if (bytes.Full())
        return LineInput::None;
    pollfd ready = {m_fd, POLLIN, 0};
    const int events = ::poll(&ready, 1, timeoutMs);
    if (events <= 0)
        return events < 0 && errno != EINTR ? LineInput::Gone : LineInput::None;
    const ssize_t got = ::read(m_fd, bytes.data.data() + bytes.size, bytes.data.size() - bytes.size);
    if (got > 0) {
        if (m_spacing.Received(std::chrono::steady_clock::now()))
            bytes.frameStarts.Add(bytes.size);
        bytes.size += static_cast<std::size_t>(got);
        return LineInput::Some;
    }
    // A hung-up device reads as the end of the file or as an I/O error.
    return got < 0 && (errno == EAGAIN || errno == EINTR) ? LineInput::None : LineInput::Gone;
}

bool PosixLine::WriteFrame(std::span<const std::uint8_t> frame) {
    using Clock = std::chrono::steady_clock;
    std::this_thread::sleep_until(m_spacing.ClearAt());
    const auto start = Clock::now();
    const auto deadline = start + kWriteTimeout;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::write(m_fd, frame.data() + sent, frame.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const int left = MillisecondsLeft(deadline);
        pollfd room = {m_fd, POLLOUT, 0};
        if (left == 0 || ::poll(&room, 1, left) <= 0)
            break;
    }
    m_spacing.Sent(sent, start);
    if (sent == frame.size())
        return true;
    tcflush(m_fd, TCOFLUSH);
    return false;
}

void PosixLine::FlushInput() { tcflush(m_fd, TCIFLUSH); }

line::Opened OpenPosixLine(const std::string& portName, LineSpeed speed) {
    auto line = std::make_unique<PosixLine>();
    if (const Status opened = line->Open(DevicePath(portName, kStandardPortDir), speed); !opened)
        return opened.Error();
    return line;
}

} // namespace hq5n::posix
