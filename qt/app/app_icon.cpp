#include "qt/app/app_icon.h"

#include <QPixmap>

// An XPM picture is C source, so the icon is compiled in as it is installed.
#include "qt/app/IDR_MAINFRAME.xpm"

namespace hq5n::qt {

QIcon AppIcon() { return QIcon(QPixmap(IDR_MAINFRAME_xpm)); }

} // namespace hq5n::qt
