/*
 * Finds out why a serial device would not open by going through the steps again one at a time and
 * reporting the first that fails. The path is looked up, then opened, then asked for its terminal
 * settings; a device that passes all three is reported as in use by another program. For a device
 * in use, /proc is searched for the processes that hold it.
 */
#include "link/open_failure.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A gid with no entry in the group database is shown as its number.
QString Group(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// Other processes with the device open, as "name(进程 pid)". Our own process is left out: the
// simulated transmitter of the demonstration holds the far end of its own pseudo-terminal.
QStringList Holders(dev_t device) {
    QStringList holders;
    const QString self = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        // Names that are not numbers, such as "sys", convert to 0 and are passed over here.
        if (pid == self || pid.toInt() <= 0)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        // The entries are links, and those that lead to devices are listed only when System is
        // asked for.
        for (const QString& fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat target {};
            // stat follows the link and the device numbers are compared, not the names, so a
            // program that opened the port by another path is found too.
            if (stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &target) == 0 &&
                S_ISCHR(target.st_mode) && target.st_rdev == device) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                const QString name = comm.open(QIODevice::ReadOnly)
                                         ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                         : QStringLiteral("?");
                holders << QStringLiteral("%1(进程 %2)").arg(name, pid);
                // One descriptor is enough: a process that holds several is listed once.
                break;
            }
        }
    }
    return holders;
}

QString InUse(const QString& path, dev_t device) {
    const QStringList holders = Holders(device);
    // The descriptors of other users' processes are closed to an ordinary user, so an empty list
    // is possible for a busy port; the text then names no program.
    if (holders.isEmpty())
        return QStringLiteral("%1 正被其他程序占用,请关闭使用该串口的程序后重试。").arg(path);
    return QStringLiteral("%1 正被其他程序占用:%2。请关闭该程序后重试。")
        .arg(path, holders.join(QStringLiteral("、")));
}

} // namespace

QString OpenFailureReason(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat device {};
    if (stat(file.constData(), &device) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("设备 %1 不存在。请检查端口名称,以及 USB 串口适配器是否已插好。").arg(path);
        return QStringLiteral("%1:%2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISCHR(device.st_mode))
        return QStringLiteral("%1 不是串口设备。").arg(path);

    // O_NOCTTY keeps the device from becoming our controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    const int fd = ::open(file.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EPERM:
            return QStringLiteral(
                       "没有权限使用 %1,它属于 %2 组。请用 sudo usermod -aG %2 $USER 把当前用户加入该组,"
                       "然后注销并重新登录。")
                .arg(path, Group(device.st_gid));
        case EBUSY:
            return InUse(path, device.st_rdev);
        case ENXIO:
        case ENODEV:
        case EIO:
            return QStringLiteral("设备 %1 没有响应,可能已被拔出。请重新插好 USB 串口适配器。").arg(path);
        default:
            return QStringLiteral("%1:%2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    termios line{};
    // Character devices that are no terminals, such as /dev/null, open well but fail here.
    const bool serial = tcgetattr(fd, &line) == 0;
    ::close(fd);
    if (!serial)
        return QStringLiteral("%1 不是串口设备。").arg(path);
    // The device opens for us, so what stopped the serial port library is another program's lock.
    return InUse(path, device.st_rdev);
}
