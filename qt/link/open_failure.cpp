#include "qt/link/open_failure.h"

#include "qt/link/port_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct ErrorText {
    int error;
    const char* text;
};

// What the system says of a path, in the operator's language.
constexpr ErrorText kErrorTexts[] = {
    {EACCES, "没有访问权限"},
    {EPERM, "操作不允许"},
    {ENAMETOOLONG, "文件名过长"},
    {ELOOP, "符号链接层数过多"},
    {ENOTDIR, "路径中有一部分不是目录"},
    {EIO, "输入/输出错误"},
    {ENXIO, "设备不存在或未就绪"},
    {ENODEV, "没有这个设备"},
    {EBUSY, "设备忙"},
};

QString SystemErrorText(int error) {
    for (const ErrorText& entry : kErrorTexts)
        if (entry.error == error)
            return QString::fromUtf8(entry.text);
    return QStringLiteral("系统错误 %1(%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

// A terminal device, told from sysfs without opening it. Pseudo-terminals have no sysfs entry;
// their slaves have the Unix98 majors 136 to 143.
bool IsTerminal(dev_t device) {
    const QString subsystem = QFile::symLinkTarget(
        QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(device)).arg(minor(device)));
    if (!subsystem.isEmpty())
        return subsystem.endsWith(QStringLiteral("/tty"));
    return major(device) >= 136 && major(device) <= 143;
}

QString Permission(const QString& path, const struct stat& device) {
    const group* owner = getgrgid(device.st_gid);
    // Only a group that may read and write the device helps; joining any other (root's, say)
    // would not, and would hand out rights nobody meant to give.
    if (owner && (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && device.st_gid != 0) {
        const QString name = QString::fromLocal8Bit(owner->gr_name);
        return QStringLiteral("没有权限使用 %1。%2 组的成员可以使用它,请把当前用户加入该组:\n"
                              "sudo usermod -aG %2 $USER\n"
                              "然后注销并重新登录。")
            .arg(path, name);
    }
    return QStringLiteral("没有权限使用 %1,也没有哪个组可以读写它。\n"
                          "请管理员为它添加 udev 规则(例如 GROUP=\"dialout\", MODE=\"0660\"),"
                          "或者以有权限的用户运行本程序。")
        .arg(path);
}

QString ProgramName(const QString& pid) {
    // The link's text only: the program file itself is never looked at.
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    exe.remove(QStringLiteral(" (deleted)"));
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        if (!first.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(first)).fileName();
    }
    return QStringLiteral("?");
}

} // namespace

QStringList OtherHolders(const QString& device) {
    // The names a process's open file shows for the device: its own path and its stable links.
    const QStringList names = QStringList{device} + StableLinks(device);
    QStringList holders;
    const QString self = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid == self || pid.toInt() <= 0)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            std::array<char, 4096> target{};
            const ssize_t n = readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(),
                                       target.data(), target.size() - 1);
            if (n > 0 && names.contains(QFile::decodeName(QByteArray(target.data(), n)))) {
                holders << QStringLiteral("%1(进程 %2)").arg(ProgramName(pid), pid);
                break;
            }
        }
    }
    return holders;
}

namespace {

QString InUse(const QString& path, const QString& device) {
    const QStringList holders = OtherHolders(device);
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
        if (errno == ENOENT)
            return QStringLiteral("设备 %1 不存在。请检查端口名称,以及 USB 串口适配器是否已插好。").arg(path);
        return QStringLiteral("%1:%2").arg(path, SystemErrorText(errno));
    }
    if (!S_ISCHR(device.st_mode) || !IsTerminal(device.st_rdev))
        return QStringLiteral("%1 不是串口设备。").arg(path);
    if (access(file.constData(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM ? Permission(path, device)
                                                 : QStringLiteral("%1:%2").arg(path, SystemErrorText(errno));
    // The device may be used by us, so what stopped the serial port library is another program.
    return InUse(path, QFileInfo(path).canonicalFilePath());
}
