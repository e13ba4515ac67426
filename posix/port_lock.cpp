#include "posix/port_lock.h"

#include "language/translation.h"
#include "protocol/typed_text.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace hq5n::posix {

namespace {

// Where Qt Serial Port looks, in its order.
constexpr const char* kLockDirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                     "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

std::string FirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string HostName() {
    std::array<char, 256> name{};
    return gethostname(name.data(), name.size() - 1) == 0 ? std::string(name.data()) : std::string();
}

// /var/lock/LCK..ttyUSB0 for /dev/ttyUSB0, LCK..pts_3 for /dev/pts/3.
std::string LockPath(const std::string& device) {
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/')
            c = '_';
    for (const char* dir : kLockDirs) {
        const std::string path = std::string(dir) + "/LCK.." + name;
        if (access(dir, R_OK) == 0 && (access(path.c_str(), F_OK) == 0 || access(dir, W_OK) == 0))
            return path;
    }
    return {};
}

// The running program's file name, as the lock's readers find it from the process id.
std::string ProgramName() {
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    const std::string path = n > 0 ? std::string(exe.data(), static_cast<std::size_t>(n)) : std::string();
    return path.substr(path.find_last_of('/') + 1);
}

// Process id, program, host, machine and boot, one per line.
std::string Contents() {
    return std::to_string(getpid()) + '\n' + ProgramName() + '\n' + HostName() + '\n' +
           FirstLine("/etc/machine-id") + '\n' + FirstLine("/proc/sys/kernel/random/boot_id") + '\n';
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A lock of this machine whose process is gone or that outlived a restart holds nothing; nor does
// an empty one, as every locker writes its lock whole, and locks it first (see RemoveStale). The
// old UUCP form, the process id alone, is taken as this machine's.
bool Stale(const std::string& path) {
    const std::vector<std::string> lines = Lines(path);
    if (lines.empty())
        return true;
    if (lines.size() >= 3 && !lines[2].empty() && lines[2] != HostName())
        return false;
    if (lines.size() >= 5 && !lines[4].empty() && lines[4] != FirstLine("/proc/sys/kernel/random/boot_id"))
        return true;
    const long pid = std::strtol(lines[0].c_str(), nullptr, 10);
    if (pid <= 0)
        return false;
    if (kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH)
        return true;
    if (lines.size() < 2)
        return false;
    // A process that has exited but not yet been reaped has no program any more, and a number
    // taken over by another program is not the locker's.
    std::array<char, 4096> exe{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe.data(), exe.size() - 1);
    if (n < 0)
        return errno == ENOENT;
    std::string program(exe.data(), static_cast<std::size_t>(n));
    if (program.ends_with(" (deleted)"))
        program.resize(program.size() - 10);
    return program.substr(program.find_last_of('/') + 1) != lines[1].substr(lines[1].find_last_of('/') + 1);
}

// Removes a stale lock unless its holder still has it locked: a program between writing its lock
// and locking it may look dead for a moment, never locked. `denied` when it is not ours to remove.
bool RemoveStale(const std::string& path, bool& denied) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    denied = fd < 0 && (errno == EACCES || errno == EPERM);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = locked && unlink(path.c_str()) == 0;
    denied = locked && !removed && (errno == EACCES || errno == EPERM);
    close(fd);
    return removed;
}

} // namespace

bool PortLock::Take(const std::string& device) {
    Release();
    m_refusal.clear();
    m_takenOver.clear();
    const std::string path = LockPath(device);
    if (path.empty())
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Locked before it is written, so that nobody takes it for stale meanwhile.
            flock(fd, LOCK_EX | LOCK_NB);
            const std::string contents = Contents();
            if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
                unlink(path.c_str());
                close(fd);
                return false;
            }
            m_path = path;
            m_fd = fd;
            return true;
        }
        if (errno != EEXIST || !Stale(path))
            return false;
        const std::vector<std::string> left = Lines(path);
        const std::string pid = left.empty() ? std::string() : std::string(protocol::Trimmed(left[0]));
        const std::string process = pid.empty() ? std::string() : language::Tr("(进程 {1})", {pid});
        bool denied = false;
        if (RemoveStale(path, denied)) {
            m_takenOver = language::Tr("串口 {1} 的锁文件 {2} 是已经结束的程序{3}留下的,已接管",
                                       {device, path, process});
            continue;
        }
        // Qt Serial Port and every other program would be kept out by it as well, for good.
        if (denied)
            m_refusal = language::Tr("串口 {1} 的锁文件 {2} 是已经结束的程序{3}留下的,当前用户无权删除它。"
                                     "请删除它后重试:\nsudo rm {2}",
                                     {device, path, process});
        return false;
    }
    return false;
}

void PortLock::Release() {
    if (m_fd < 0)
        return;
    unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace hq5n::posix
