#pragma once

// A pseudo-terminal in raw mode whose slave stays open, so that its master never reads a hang-up
// between two clients.

#include <array>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>

struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    std::string path; // the slave's, for the program under test
};

inline PseudoTerminal OpenPseudoTerminal() {
    PseudoTerminal pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
        ptsname_r(pty.master, name.data(), name.size()) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    pty.path = name.data();
    pty.slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios line{};
    tcgetattr(pty.slave, &line);
    cfmakeraw(&line);
    tcsetattr(pty.slave, TCSANOW, &line);
    return pty;
}
