/*
 * Maps a port name to a device path by its form alone, without looking at the device.
 */
#include "qt/link/port_name.h"

#include <QRegularExpression>

QString g_strStandardPortDir = QStringLiteral("/dev");

QString DevicePath(const std::string& portName) {
    const QString name = QString::fromStdString(portName);
    // No leading zero and at most three digits: COM10 gives ttyS9, while COM0 falls through to
    // /dev/COM0.
    static const QRegularExpression com(QStringLiteral("^com([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = com.match(name); match.hasMatch())
        return QStringLiteral("%1/ttyS%2").arg(g_strStandardPortDir).arg(match.captured(1).toInt() - 1);
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QStringLiteral("/dev/") + name;
}
