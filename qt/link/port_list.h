#pragma once

#include "posix/stable_links.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace hq5n::qt {

struct PortItem {
    QString text;    // what the port box shows and opens
    QString toolTip; // the adapter's description and maker
};

// The serial ports present on this machine: the standard ports as COMn, the others by their
// /dev/serial/by-id path where they have one (a USB adapter's /dev/ttyUSBn changes when it is
// plugged in again, its by-id name does not).
std::vector<PortItem> PresentSerialPorts();

// The name the port list shows for `device`: COMn for /dev/ttyS(n-1), else its stable path.
QString ListedName(const QString& device,
                   const QString& byIdDir = QString::fromLatin1(posix::kStableLinkDir));

// The first of those links, or `device` itself.
QString StablePath(const QString& device,
                   const QString& byIdDir = QString::fromLatin1(posix::kStableLinkDir));

} // namespace hq5n::qt
