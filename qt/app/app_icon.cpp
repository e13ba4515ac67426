#include "qt/app/app_icon.h"

// The pictures are compiled into this library; a static library's resources are registered only
// when asked for.
static void RegisterIconResources() { Q_INIT_RESOURCE(icon); }

namespace hq5n::qt {

// Every size the icon was rendered at, compiled in; the window and the task bar take the nearest.
QIcon AppIcon() {
    RegisterIconResources();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace hq5n::qt
