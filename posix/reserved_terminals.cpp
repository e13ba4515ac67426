#include "posix/reserved_terminals.h"

#include "language/translation.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace hq5n::posix {

namespace {

// Names that stand for a terminal in use whichever it is: /dev/tty is ours, /dev/console and
// /dev/tty0 (the current screen) the console.
const dev_t kOwnTerminal = makedev(5, 0);
const dev_t kConsole = makedev(5, 1);
const dev_t kCurrentScreen = makedev(4, 0);

// The consoles the kernel writes to, one a line as "ttyS0  -W- (EC p a)  4:64": the numbers last.
std::vector<dev_t> Consoles() {
    std::vector<dev_t> consoles;
    std::ifstream list("/proc/consoles");
    std::string line;
    while (std::getline(list, line)) {
        const auto colon = line.rfind(':');
        const auto blank = line.find_last_of(" \t", colon);
        unsigned major = 0;
        unsigned minor = 0;
        if (colon == std::string::npos || blank == std::string::npos ||
            std::sscanf(line.c_str() + blank + 1, "%u:%u", &major, &minor) != 2)
            continue;
        consoles.push_back(makedev(major, minor));
    }
    return consoles;
}

// The controlling terminal, as the seventh field of /proc/self/stat encodes it; 0 for none.
dev_t ControllingTerminal() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name, in parentheses, may hold blanks of its own.
    const auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    unsigned long terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal))
        return 0;
    return makedev((terminal >> 8) & 0xFFF, (terminal & 0xFF) | ((terminal >> 12) & 0xFFF00));
}

bool OwnTerminal(dev_t device) {
    if (device == ControllingTerminal())
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard {};
        if (isatty(fd) && fstat(fd, &standard) == 0 && standard.st_rdev == device)
            return true;
    }
    return false;
}

} // namespace

protocol::Status NotReserved(const std::string& path) {
    struct stat device {};
    if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return protocol::Done{};
    const std::vector<dev_t> consoles = Consoles();
    if (device.st_rdev == kConsole || device.st_rdev == kCurrentScreen ||
        std::find(consoles.begin(), consoles.end(), device.st_rdev) != consoles.end())
        return protocol::Failure{
            protocol::FailureKind::Invalid,
            language::Tr("{1} 是系统控制台,不能用作变送器的串口。请选择其他端口。", {path})};
    if (device.st_rdev == kOwnTerminal || OwnTerminal(device.st_rdev))
        return protocol::Failure{
            protocol::FailureKind::Invalid,
            language::Tr("{1} 是本程序所在的终端,不能用作变送器的串口。请选择其他端口。", {path})};
    return protocol::Done{};
}

} // namespace hq5n::posix
