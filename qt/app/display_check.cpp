/*
 * Tests whether a display server answers by opening a real connection and closing it again.
 * DisplayReached first lets through a platform named on the command line or one that is neither
 * X11 nor Wayland, then reads the display variables and tries Wayland before X. Both routes end in
 * Reaches, which reports a refusal and a timeout alike as false.
 */
#include "qt/app/display_check.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hq5n::qt {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Connects a new socket within two seconds; a server that is not there refuses at once.
bool Reaches(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool reached = ::connect(fd, address, length) == 0;
    // The socket is non-blocking, so EINPROGRESS means the outcome is still open and poll waits
    // for it; any other error is final.
    if (!reached && errno == EINPROGRESS) {
        pollfd ready = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // A failed connect also wakes poll, so SO_ERROR must be read, and be 0, before the server
        // counts as reached.
        reached = ::poll(&ready, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                  error == 0;
    }
    ::close(fd);
    return reached;
}

bool ReachesUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // Keeps one byte free for the terminator of a file path; a longer name is reported as
    // unreachable, not cut short.
    if (path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and is bounded by its length alone, while a file
    // path counts its terminator. For the 17 characters of "/tmp/.X11-unix/X0" both forms come to
    // 18 bytes after the offset.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return Reaches(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

// An X server as DISPLAY names it: ":0" on this machine's socket, "host:10.0" over TCP.
bool ReachesX(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    // The dot is sought from the colon on, so dots in the host do not matter: "localhost:10.0"
    // gives "10". With no dot, npos makes a count past the end, which substr clips.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return ReachesUnix(path, true) || ReachesUnix(path, false);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // X display N listens on TCP port 6000 + N, so display 10 is tried at 6010.
    if (getaddrinfo(host.c_str(), std::to_string(6000 + std::atoi(number.c_str())).c_str(), &hints, &found) !=
        0)
        return false;
    bool reached = false;
    for (const addrinfo* entry = found; entry && !reached; entry = entry->ai_next)
        reached = Reaches(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
    freeaddrinfo(found);
    return reached;
}

bool ReachesWayland(const std::string& display) {
    // A relative name is a socket in the runtime directory; an absolute one is used as it stands.
    const std::string path =
        display.starts_with('/') ? display : Environment("XDG_RUNTIME_DIR") + '/' + display;
    return ReachesUnix(path, false);
}

} // namespace

protocol::Status DisplayReached(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            return protocol::Done{};
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // A value such as "offscreen" needs neither server, so nothing is probed.
    if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland"))
        return protocol::Done{};
    const std::string x = Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty())
        return protocol::Failure{
            protocol::FailureKind::Missing,
            "没有图形显示:DISPLAY 和 WAYLAND_DISPLAY 都没有设置。请在桌面会话中启动本程序。\n"
            "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start the program in a desktop "
            "session."};
    if ((!wayland.empty() && ReachesWayland(wayland)) || (!x.empty() && ReachesX(x)))
        return protocol::Done{};
    // When both variables are set and both servers fail, the message names DISPLAY only.
    const std::string named = !x.empty() ? "DISPLAY=" + x : "WAYLAND_DISPLAY=" + wayland;
    return protocol::Failure{protocol::FailureKind::Unreached,
                             "无法连接图形显示 " + named + "。请检查桌面会话或 SSH 的 X 转发。\n" +
                                 "cannot connect to the display " + named +
                                 "; check the desktop session or SSH's X forwarding."};
}

} // namespace hq5n::qt
