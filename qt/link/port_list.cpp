#include "qt/link/port_list.h"

#include "posix/stable_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace hq5n::qt {

using namespace hq5n::posix;

QString StablePath(const QString& device, const QString& byIdDir) {
    const std::vector<std::string> links =
        StableLinks(QFileInfo(device).canonicalFilePath().toStdString(), byIdDir.toStdString());
    return links.empty() ? device : QString::fromStdString(links.front());
}

QString ListedName(const QString& device, const QString& byIdDir) {
    static const QRegularExpression standard(QStringLiteral("^/dev/ttyS([0-9]+)$"));
    if (const QRegularExpressionMatch match = standard.match(device); match.hasMatch())
        return QStringLiteral("COM%1").arg(match.captured(1).toInt() + 1);
    return StablePath(device, byIdDir);
}

std::vector<PortItem> PresentSerialPorts() {
    std::vector<PortItem> items;
    // The library lists a standard port only when it answers as a UART, so onboard and PCI ports
    // that exist show up, and the dozens of device nodes without hardware behind them do not.
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        QStringList about;
        for (const QString& part : {port.description(), port.manufacturer()})
            if (!part.isEmpty())
                about << part;
        items.push_back({ListedName(port.systemLocation()), about.join(QStringLiteral(" — "))});
    }
    return items;
}

} // namespace hq5n::qt
