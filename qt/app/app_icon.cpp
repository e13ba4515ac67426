#include "qt/app/app_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

// The pictures are compiled into this library; a static library's resources are registered only
// when asked for.
static void RegisterIconResources() { Q_INIT_RESOURCE(icon); }

namespace hq5n::qt {

QIcon AppIcon() {
    RegisterIconResources();
    QIcon icon;
    // The window's sizes, named by their pixels (16.argb ...), as the build rendered them.
    for (const QString& file : QDir(QStringLiteral(":/icon")).entryList({QStringLiteral("*.argb")})) {
        const int size = file.section('.', 0, 0).toInt();
        QFile pixels(QStringLiteral(":/icon/") + file);
        if (size <= 0 || !pixels.open(QIODevice::ReadOnly) || pixels.size() != qint64{size} * size * 4)
            continue;
        const QByteArray data = pixels.readAll();
        // Copied, as the pixmap may otherwise keep pointing into `data`.
        const QImage image = QImage(reinterpret_cast<const uchar*>(data.constData()), size, size, size * 4,
                                    QImage::Format_ARGB32_Premultiplied)
                                 .copy();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace hq5n::qt
