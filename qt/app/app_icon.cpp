#include "qt/app/app_icon.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

// The pictures are compiled into this library; a static library's resources are registered only
// when asked for.
static void RegisterIconResources() { Q_INIT_RESOURCE(icon); }

namespace hq5n::qt {

namespace {

// Title bars, task bars and switchers draw a window's icon at 64 px at most. Every size handed to
// the window goes to the X server whole at start-up, so the larger ones the build renders stay for
// the desktop's launcher, which takes them from the installed theme.
constexpr int kLargestWindowIcon = 64;

} // namespace

QIcon AppIcon() {
    RegisterIconResources();
    QIcon icon;
    // The sizes the build rendered, named by their pixels (16.png ...).
    for (const QString& file : QDir(QStringLiteral(":/icon")).entryList({QStringLiteral("*.png")})) {
        const int size = file.section('.', 0, 0).toInt();
        if (size <= 0 || size > kLargestWindowIcon)
            continue;
        // Read as the PNG it is: a reader left to find out loads every image format plugin Qt has
        // to ask each whether it can, a tenth of the window's start-up.
        QImageReader reader(QStringLiteral(":/icon/") + file, "png");
        reader.setAutoDetectImageFormat(false);
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace hq5n::qt
