/*
 * Lists the serial ports present, leaving out the ttyS ones, and prefers a link from the by-id
 * folder to the device's own path. PresentSerialPorts passes each remaining device to StablePath,
 * which takes the first link that StableLinks finds.
 */
#include "link/port_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

QStringList StableLinks(const QString& device, const QString& byIdDir) {
    QStringList links;
    const QDir dir(byIdDir);
    for (const QString& link : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(dir.filePath(link)) == device)
            links << dir.absoluteFilePath(link);
    return links;
}

QString StablePath(const QString& device, const QString& byIdDir) {
    // Resolved first, because StableLinks compares whole paths and a link's target comes back as
    // an absolute one.
    const QStringList links = StableLinks(QFileInfo(device).canonicalFilePath(), byIdDir);
    // A device without a link keeps its own path.
    return links.isEmpty() ? device : links.first();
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
