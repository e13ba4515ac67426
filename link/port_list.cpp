#include "link/port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

QString StablePath(const QString& device, const QString& byIdDir) {
    const QString target = QFileInfo(device).canonicalFilePath();
    const QFileInfoList links =
        QDir(byIdDir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links)
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    return device;
}

std::vector<PortItem> PresentSerialPorts() {
    std::vector<PortItem> items;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        // The standard ports are in the list already, as COM1, COM2, and can be typed as COMn.
        if (port.portName().startsWith(QStringLiteral("ttyS")))
            continue;
        QStringList about;
        for (const QString& part : {port.description(), port.manufacturer()})
            if (!part.isEmpty())
                about << part;
        items.push_back({StablePath(port.systemLocation()), about.join(QStringLiteral(" — "))});
    }
    return items;
}
