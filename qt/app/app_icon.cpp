#include "qt/app/app_icon.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QResource>

// The pictures are compiled into this library; a static library's resources are registered only
// when asked for.
static void RegisterIconResources() { Q_INIT_RESOURCE(icon); }

namespace hq5n::qt {

namespace {

QIcon LoadIcon() {
    RegisterIconResources();
    QIcon icon;
    // The window's sizes, named by their pixels (16.argb ...), as the build rendered them and
    // stored them: uncompressed, so that the picture is drawn from the program's own bytes.
    for (const QString& file : QDir(QStringLiteral(":/icon")).entryList(QDir::Files)) {
        const int size = file.section('.', 0, 0).toInt();
        const QResource pixels(QStringLiteral(":/icon/") + file);
        if (!file.endsWith(QLatin1String(".argb")) || size <= 0 ||
            pixels.compressionAlgorithm() != QResource::NoCompression ||
            pixels.size() != qint64{size} * size * 4)
            continue;
        icon.addPixmap(QPixmap::fromImage(
            QImage(pixels.data(), size, size, size * 4, QImage::Format_ARGB32_Premultiplied)));
    }
    return icon;
}

} // namespace

QIcon AppIcon() {
    // Built once: the application's icon and the window's are the same pixels.
    static const QIcon icon = LoadIcon();
    return icon;
}

} // namespace hq5n::qt
